// One name per container for the stored format, and the spellings a format filter looks for.
#include "DataModels/AudioFormatName.h"

#include <gtest/gtest.h>

using namespace vessa;

TEST(AudioFormatName, CanonicalTable) {
    const std::pair<const char*, const char*> rows[] = {
        {"WAVE", "WAVE"},         {"wave", "WAVE"},        {"wav", "WAVE"},
        {"WAV", "WAVE"},          {"bwf", "WAVE"},         {"aif", "AIFF"},
        {"AIFC", "AIFF"},         {"m4a", "MP4"},          {"Ogg Vorbis", "Ogg Vorbis"},
        {"OGG VORBIS", "Ogg Vorbis"}, {"monkey's audio", "Monkey's Audio"}, {"opus", "Ogg Opus"},
        // Shared by several containers, or a container without a name: as stored.
        {"ogg", "ogg"},           {"oga", "oga"},          {"caf", "caf"},
        {"CAF", "CAF"},           {"", ""},                {"éac", "éac"},
    };
    for (auto [stored, name] : rows) EXPECT_EQ(AudioFormatName::canonical(QString::fromUtf8(stored)), QString::fromUtf8(name)) << stored;
}

TEST(AudioFormatName, StoredSpellingsCoverOldRowsAndTheRequest) {
    EXPECT_EQ(AudioFormatName::storedSpellings("WAV"), (QStringList{"WAV", "wav", "WAVE", "wave", "bwf"}));
    EXPECT_EQ(AudioFormatName::storedSpellings("OGG VORBIS"), (QStringList{"OGG VORBIS", "ogg vorbis", "Ogg Vorbis"}));
    EXPECT_EQ(AudioFormatName::storedSpellings("CAF"), (QStringList{"CAF", "caf"}));
    EXPECT_EQ(AudioFormatName::storedSpellings("caf"), QStringList{"caf"});
}
