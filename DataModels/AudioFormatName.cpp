/*
 * Maps format spellings to container names, and names back to spellings, from one static list of
 * containers. The list is indexed twice on first use: by exact name, and by lower-case name or
 * extension. canonical resolves a spelling to its name; storedSpellings builds on it and then adds
 * the container's extensions. The indexes hold pointers into the static list, so nothing is owned
 * or freed.
 */
#include "DataModels/AudioFormatName.h"

#include <QHash>

#include <utility>

namespace vessa::AudioFormatName {

namespace {

// Shifts only A to Z, by 32 ('A' 65 becomes 'a' 97), so the result does not depend on a locale.
QString asciiLower(const QString& text) {
    QString lower = text;
    for (QChar& c : lower)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return lower;
}

struct Container {
    const char* name;
    const char* extensions[4];  // those that name this container alone; unused slots are null
};

// "ogg" and "oga" are left out: Vorbis, Opus, FLAC and Speex all use them.
const Container containers[] = {
    {"AIFF", {"aif", "aiff", "aifc"}},
    {"DSD Interchange", {"dff"}},
    {"DSD Stream", {"dsf"}},
    {"FLAC", {"flac"}},
    {"Ogg FLAC", {}},
    {"MP3", {"mp3", "mp2", "mp1"}},
    {"MP4", {"m4a", "m4b", "m4r", "mp4"}},
    {"Monkey's Audio", {"ape"}},
    {"Musepack", {"mpc"}},
    {"Ogg Opus", {"opus"}},
    {"Ogg Speex", {"spx"}},
    {"Ogg Vorbis", {}},
    {"Shorten", {"shn"}},
    {"True Audio", {"tta"}},
    {"WAVE", {"wav", "wave", "bwf"}},
    {"WavPack", {"wv"}},
    {"Extended Module", {"xm"}},
    {"Impulse Tracker Module", {"it"}},
    {"ProTracker Module", {"mod"}},
    {"Scream Tracker 3 Module", {"s3m"}},
};

struct Tables {
    QHash<QString, const Container*> byLowerSpelling;  // names and extensions, lower case
    QHash<QString, const Container*> byName;
};

const Tables& tables() {
    // Built once, on the first call, and only read afterwards.
    static const Tables t = [] {
        Tables built;
        for (const Container& c : containers) {
            const QString name = QString::fromLatin1(c.name);
            built.byName.insert(name, &c);
            built.byLowerSpelling.insert(asciiLower(name), &c);
            // Extensions are inserted as written, so the list must hold them in lower case. One
            // listed under two containers would resolve to the later entry.
            for (const char* ext : c.extensions)
                if (ext) built.byLowerSpelling.insert(QString::fromLatin1(ext), &c);
        }
        return built;
    }();
    return t;
}

} // namespace

QString canonical(const QString& format) {
    const Tables& t = tables();
    if (t.byName.contains(format)) return format;  // the common case, without a copy
    // An unknown key gives a null pointer, and the format is then returned unchanged.
    if (const Container* c = t.byLowerSpelling.value(asciiLower(format))) return QString::fromLatin1(c->name);
    return format;
}

QStringList storedSpellings(const QString& requested) {
    QStringList spellings;
    // Keeps the first occurrence of each spelling, so the list has no duplicates.
    auto add = [&](const QString& spelling) {
        if (!spellings.contains(spelling)) spellings.push_back(spelling);
    };
    // "WAV" gives WAV, wav, WAVE, wave, bwf; "ogg" matches no container and gives only itself.
    add(requested);
    add(asciiLower(requested));
    const QString name = canonical(requested);
    add(name);
    if (const Container* c = tables().byName.value(name))
        for (const char* ext : c->extensions)
            if (ext) add(QString::fromLatin1(ext));
    return spellings;
}

} // namespace vessa::AudioFormatName
