/*
 * Walks each folder, then each bundle's binary folder, and builds the text from names and stat
 * data without opening a file. Both levels are sorted because readdir promises no order, and the
 * same files must always give the same text. Names stay raw bytes until the joined text becomes a
 * QString at the end.
 */
#include "Features/VST3/VST3Signature.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace vessa {

namespace {

// The raw entry names of a folder (no "." and ".."), sorted bytewise; empty when unlistable.
std::vector<std::string> sortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool isUtf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));  // converts here
    return !decoder.hasError();
}

// Case is ignored, so "Synth.VST3" counts as a bundle too.
bool endsWithVst3(const std::string& name) {
    if (name.size() < 5) return false;
    std::string tail = name.substr(name.size() - 5);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".vst3";
}

} // namespace

std::string signatureSeconds(double seconds) {
    // Fixed notation can need over 300 characters for very large or very small doubles, which 400
    // holds.
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    if (error != std::errc()) return "0.0";
    std::string result(text, end);
    if (result.find('.') == std::string::npos) result += ".0";
    return result;
}

QString directorySignature(const QStringList& folders) {
    std::vector<std::string> lines;
    for (const QString& folderText : folders) {
        const std::string folder = folderText.toStdString();
        for (const std::string& name : sortedEntries(folder)) {
            // A name that is not UTF-8 could not be written into the signature faithfully.
            if (!endsWithVst3(name) || !isUtf8(name)) continue;
            std::string line = name;
            const std::string binaries = folder + "/" + name + "/Contents/x86_64-linux";
            // A bundle without this folder still gets a line holding just its name, so adding or
            // removing it changes the signature.
            for (const std::string& file : sortedEntries(binaries)) {
                struct stat info {};
                // stat follows symbolic links, so a link is recorded with its target's time and
                // size, and a dangling one is skipped.
                if (stat((binaries + "/" + file).c_str(), &info) != 0) continue;
                // For example, 1700000000 s and 250000000 ns give 1700000000.25.
                const double seconds = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
                line += "|" + file + ":" + signatureSeconds(seconds) + ":" + std::to_string(info.st_size);
            }
            lines.push_back(std::move(line));
        }
    }
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
    }
    return QString::fromUtf8(joined.data(), qsizetype(joined.size()));
}

} // namespace vessa
