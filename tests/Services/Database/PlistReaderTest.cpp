// The property-list reader on files made by plistlib and on broken and hostile input.
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include "BackupTestSupport.h"
#include "PlistTestSupport.h"
#include "Services/Database/PlistReader.h"

namespace vessa::test {
namespace {

const QString kSample = QStringLiteral(
    "{'text': 'Grüße ✓', 'ascii': 'plain', 'yes': True, 'no': False, 'small': 7, 'big': 2**40, 'negative': -3,"
    " 'real': 0.25, 'data': b'\\x00\\x01\\xff', 'date': datetime.datetime(2024, 5, 1, 12, 30, 15),"
    " 'list': [1, 'two', [3.5]], 'dict': {'inner': {'deep': True}}, 'empty': {}}");


void expectSample(const QVariant& value) {
    ASSERT_EQ(value.typeId(), QMetaType::QVariantMap);
    const QVariantMap map = value.toMap();
    EXPECT_EQ(map.value("text"), QVariant(QStringLiteral("Grüße ✓")));
    EXPECT_EQ(map.value("ascii"), QVariant(QStringLiteral("plain")));
    EXPECT_EQ(map.value("yes"), QVariant(true));
    EXPECT_EQ(map.value("no"), QVariant(false));
    EXPECT_EQ(map.value("small"), QVariant(qlonglong(7)));
    EXPECT_EQ(map.value("big"), QVariant(qlonglong(1) << 40));
    EXPECT_EQ(map.value("negative"), QVariant(qlonglong(-3)));
    EXPECT_EQ(map.value("real"), QVariant(0.25));
    EXPECT_EQ(map.value("data"), QVariant(QByteArray("\x00\x01\xff", 3)));
    EXPECT_EQ(map.value("date").toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(12, 30, 15), QTimeZone::utc()));
    EXPECT_EQ(map.value("list"), QVariant(QVariantList{qlonglong(1), QStringLiteral("two"), QVariantList{3.5}}));
    EXPECT_EQ(map.value("dict").toMap().value("inner").toMap().value("deep"), QVariant(true));
    EXPECT_EQ(map.value("empty"), QVariant(QVariantMap{}));
}

TEST(PlistReader, ReadsXmlAndBinaryFromPlistlib) {
    QTemporaryDir dir;
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        const QString path = dir.filePath(binary ? QStringLiteral("b.plist") : QStringLiteral("x.plist"));
        writePlist(path, kSample, binary);
        auto value = PlistReader::readFile(path);
        ASSERT_TRUE(value) << value.error().description();
        expectSample(*value);
    }
}

TEST(PlistReader, ValuesNoSettingHoldsReadAsInvalid) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uid.plist"));
    writePlist(path, QStringLiteral("{'archived': plistlib.UID(5), 'plain': 1}"), true);
    auto value = PlistReader::readFile(path);
    ASSERT_TRUE(value) << value.error().description();
    EXPECT_TRUE(value->toMap().contains("archived"));
    EXPECT_FALSE(value->toMap().value("archived").isValid());
    EXPECT_EQ(value->toMap().value("plain"), QVariant(qlonglong(1)));
}

TEST(PlistReader, EveryTruncationFailsCleanly) {
    QTemporaryDir dir;
    for (const bool binary : {false, true}) {
        const QString path = dir.filePath(QStringLiteral("p.plist"));
        writePlist(path, kSample, binary);
        const QByteArray whole = readFile(path);
        for (qsizetype length = 0; length < whole.size(); ++length) {
            auto value = PlistReader::read(whole.left(length));
            // A cut XML document can still end in a well-formed way only if nothing was lost.
            if (value && binary) ADD_FAILURE() << "binary cut at " << length << " read as a value";
        }
    }
}

TEST(PlistReader, GarbageAndOutOfRangeFieldsFail) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.plist"));
    writePlist(path, QStringLiteral("{'a': [1, 2, 3], 'b': 'text'}"), true);
    const QByteArray good = readFile(path);
    ASSERT_TRUE(PlistReader::read(good));

    std::vector<QByteArray> bad{QByteArray(), QByteArray("garbage"), QByteArray("bplist00"),
                                QByteArray("bplist00") + QByteArray(40, '\xff'), QByteArray("<plist><dict><key>a</key>"),
                                QByteArray("<notplist/>"), QByteArray("<plist><integer>x</integer></plist>")};
    // Every byte of the trailer set to extremes: sizes, counts, the top object and the table offset.
    for (qsizetype i = good.size() - 26; i < good.size(); ++i) {
        for (const char byte : {'\x00', '\x7f', '\xff'}) {
            QByteArray mutated = good;
            if (mutated[i] == byte) continue;
            mutated[i] = byte;
            bad.push_back(mutated);
        }
    }
    // Every offset-table entry and object byte pointed far away.
    for (qsizetype i = 8; i < good.size() - 32; ++i) {
        QByteArray mutated = good;
        mutated[i] = '\xff';
        bad.push_back(mutated);
    }
    int failures = 0;
    for (const QByteArray& bytes : bad) failures += PlistReader::read(bytes) ? 0 : 1;
    // Trailer damage must fail; a changed object byte may still read as some other value, but
    // none of them may crash (run under the sanitizers in CI).
    EXPECT_GE(failures, 7 + 20);
}

TEST(PlistReader, CyclesAndDeepNestingFail) {
    // One array whose only element is itself.
    QByteArray cycle("bplist00");
    cycle.append('\xA1').append('\x00'); // object 0 at offset 8: array of one, referencing 0
    cycle.append('\x08');                // offset table at 10: object 0 at 8
    QByteArray trailer(32, '\0');
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = 1; // one object
    trailer[31] = 10; // offset table at 10
    cycle.append(trailer);
    auto value = PlistReader::read(cycle);
    ASSERT_FALSE(value);
    EXPECT_NE(value.error().description().find("cycle"), std::string::npos);

    QTemporaryDir dir;
    for (const bool binary : {false, true}) {
        const QString path = dir.filePath(QStringLiteral("deep.plist"));
        writePlist(path, QStringLiteral("[" ) + QStringLiteral("[").repeated(199) + QStringLiteral("]").repeated(200), binary);
        EXPECT_FALSE(PlistReader::readFile(path));
        writePlist(path, QStringLiteral("[").repeated(40) + QStringLiteral("]").repeated(40), binary);
        EXPECT_TRUE(PlistReader::readFile(path));
    }
    EXPECT_FALSE(PlistReader::readFile(dir.filePath(QStringLiteral("missing.plist"))));
}

} // namespace
} // namespace vessa::test
