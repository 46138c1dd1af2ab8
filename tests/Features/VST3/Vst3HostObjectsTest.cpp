// The host objects plug-ins receive: the host application, messages, attribute lists and the
// memory stream every state transfer goes through.
#include "Features/VST3/Host/VST3HostInternal.h"

#include <gtest/gtest.h>

using namespace vessa::vst3;

// Each unit starts as 0x7777, so any unit getName leaves alone can be told from one it wrote.
TEST(Vst3HostObjects, GetNameWritesVessaAndAZero) {
    String128 name;
    std::fill(std::begin(name), std::end(name), char16(0x7777));
    EXPECT_EQ(hostApp()->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Vessa");
    EXPECT_EQ(name[5], 0);
    EXPECT_EQ(name[6], 0x7777);  // six units written, no more
    EXPECT_EQ(hostApp()->getName(nullptr), kInvalidArgument);
}

TEST(Vst3HostObjects, HostApplicationAnswersItsInterfacesAndIsNeverFreed) {
    void* obj = nullptr;
    EXPECT_EQ(hostApp()->queryInterface(kIHostApplicationIID.data(), &obj), kResultOk);
    EXPECT_EQ(obj, hostApp());
    // obj still holds the host pointer from the query above, so the null check after this call
    // shows that a refused query overwrites it.
    EXPECT_EQ(hostApp()->queryInterface(kIBStreamIID.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(hostApp()->queryInterface(kFUnknownIID.data(), nullptr), kInvalidArgument);
    // Five releases are more than the one reference the successful query may have added. A counted
    // object would be gone by now, so the getName below would touch freed memory.
    for (int i = 0; i < 5; ++i) hostApp()->release();
    String128 name;
    EXPECT_EQ(hostApp()->getName(name), kResultOk);
}

TEST(Vst3HostObjects, CreateInstanceMakesMessagesAndAttributeLists) {
    // A row pairs the class asked for with the interface wanted on it. The fourth row has two
    // known ids that do not belong together, and the fifth asks for a stream, which the host does
    // not create for plug-ins.
    struct Case {
        Uid cid, iid;
        tresult result;
    };
    const Case cases[] = {
        {kIMessageIID, kIMessageIID, kResultOk},
        {kIMessageIID, kFUnknownIID, kResultOk},
        {kIAttributeListIID, kIAttributeListIID, kResultOk},
        {kIMessageIID, kIAttributeListIID, kNoInterface},
        {kIBStreamIID, kIBStreamIID, kNoInterface},
    };
    for (const auto& c : cases) {
        // A non-null start value makes the null check on the failing rows mean something:
        // createInstance itself has to clear the pointer.
        void* obj = reinterpret_cast<void*>(1);
        TUID cid, iid;
        std::memcpy(cid, c.cid.data(), 16);
        std::memcpy(iid, c.iid.data(), 16);
        EXPECT_EQ(hostApp()->createInstance(cid, iid, &obj), c.result);
        if (c.result == kResultOk) {
            ASSERT_NE(obj, nullptr);
            // On success the caller owns a reference and has to give it back.
            static_cast<FUnknown*>(obj)->release();
        } else {
            EXPECT_EQ(obj, nullptr);
        }
    }
    TUID cid;
    std::memcpy(cid, kIMessageIID.data(), 16);
    // The ids form a valid pair here, so the null result pointer is the only thing that can be
    // refused.
    EXPECT_EQ(hostApp()->createInstance(cid, cid, nullptr), kInvalidArgument);
}

TEST(Vst3HostObjects, MessageKeepsItsIdAndAttributes) {
    IPtr<HostMessage> message(new HostMessage);
    // The id reads as an empty string, not null, both before it is set and after it is reset with
    // null.
    EXPECT_STREQ(message->getMessageID(), "");
    message->setMessageID("hello");
    EXPECT_STREQ(message->getMessageID(), "hello");
    message->setMessageID(nullptr);
    EXPECT_STREQ(message->getMessageID(), "");
    ASSERT_NE(message->getAttributes(), nullptr);
    EXPECT_EQ(message->getAttributes()->setInt("n", 3), kResultOk);
}

TEST(Vst3HostObjects, AttributeKindsAreSeparate) {
    IPtr<HostAttributeList> list(new HostAttributeList);
    EXPECT_EQ(list->setInt("key", -42), kResultOk);
    int64 i = 0;
    // 7 is a marker: the failed getFloat below must leave the caller's variable as it was.
    double f = 7;
    EXPECT_EQ(list->getInt("key", i), kResultOk);
    EXPECT_EQ(i, -42);
    EXPECT_EQ(list->getFloat("key", f), kResultFalse);
    EXPECT_EQ(f, 7);  // untouched
    // The same key now holds an integer and a float side by side. Setting one kind neither
    // converts nor replaces the other.
    EXPECT_EQ(list->setFloat("key", 2.5), kResultOk);
    EXPECT_EQ(list->getFloat("key", f), kResultOk);
    EXPECT_EQ(f, 2.5);
    EXPECT_EQ(list->getInt("key", i), kResultOk);  // the integer is still there
    EXPECT_EQ(list->setInt("key", 5), kResultOk);
    EXPECT_EQ(list->getInt("key", i), kResultOk);
    EXPECT_EQ(i, 5);

    // The zero in the middle shows that a blob is kept by its length and not cut like a C string.
    const char bytes[] = {1, 2, 0, 3};
    EXPECT_EQ(list->setBinary("blob", bytes, sizeof bytes), kResultOk);
    const void* data = nullptr;
    uint32 size = 0;
    EXPECT_EQ(list->getBinary("blob", data, size), kResultOk);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(data, bytes, 4), 0);
    // "key" exists as an integer and as a float, but a lookup for binary data does not see those.
    EXPECT_EQ(list->getBinary("key", data, size), kResultFalse);
    EXPECT_EQ(list->setBinary("blob", nullptr, 3), kInvalidArgument);
    EXPECT_EQ(list->setInt(nullptr, 1), kInvalidArgument);

    // A null string is stored as an empty one, so reading it back succeeds and writes just the
    // terminator over the first 9.
    EXPECT_EQ(list->setString("s", nullptr), kResultOk);
    char16 text[4] = {9, 9, 9, 9};
    EXPECT_EQ(list->getString("s", text, sizeof text), kResultOk);
    EXPECT_EQ(text[0], 0);
}

TEST(Vst3HostObjects, GetStringCutsToTheBuffer) {
    IPtr<HostAttributeList> list(new HostAttributeList);
    const std::u16string twenty = u"abcdefghijklmnopqrst";
    ASSERT_EQ(list->setString("s", twenty.c_str()), kResultOk);
    // The size is in bytes while text is in two-byte units, and the terminator needs one unit. 10
    // bytes are 5 units, giving "abcd" and a zero; 3 bytes round down to 1 unit, just the zero; 1
    // byte holds no unit and is refused. In the refused rows the expected text is the filler
    // itself, so the comparison shows that the first unit was not touched.
    struct Case {
        uint32 bytes;
        tresult result;
        std::u16string text;
    };
    for (const Case& c : {Case{10, kResultOk, u"abcd"}, Case{2, kResultOk, u""}, Case{3, kResultOk, u""},
                          Case{100, kResultOk, twenty}, Case{1, kInvalidArgument, u"\x7777"},
                          Case{0, kInvalidArgument, u"\x7777"}}) {
        std::vector<char16> buffer(64, 0x7777);
        EXPECT_EQ(list->getString("s", buffer.data(), c.bytes), c.result) << c.bytes;
        EXPECT_EQ(std::u16string(buffer.data(), c.text.size()), c.text) << c.bytes;
        if (c.result == kResultOk) {
            EXPECT_EQ(buffer[c.text.size()], 0) << c.bytes;
        }
        // With 100 bytes the zero lands at index 20 and index 21 must still be filler: the rest of
        // a large buffer is not padded.
        EXPECT_EQ(buffer[c.text.size() + 1], 0x7777) << "written past the cut at " << c.bytes;
    }
    char16 unused[2];
    EXPECT_EQ(list->getString("missing", unused, sizeof unused), kResultFalse);
}

TEST(Vst3HostObjects, MemoryStreamReadWriteSeekTell) {
    IPtr<MemoryStream> stream(new MemoryStream);
    char abc[] = {'a', 'b', 'c'};
    int32 count = -1;
    int64 position = -1;
    EXPECT_EQ(stream->write(abc, 3, &count), kResultOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(stream->tell(&position), kResultOk);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(stream->tell(nullptr), kInvalidArgument);

    struct Seek {
        int64 pos;
        int32 mode;
        int64 expected;
    };
    // The rows run in order, each starting where the last one ended, so they cannot be shuffled.
    // From 3 the position goes to 1, then 1+1=2, then 3-1=2. Negative targets stop at 0, 3+10=13
    // may lie past the end, and the unknown mode 99 counts from the start. The last row leaves the
    // position at 5 for the write below.
    for (const Seek& s : {Seek{1, kIBSeekSet, 1}, Seek{1, kIBSeekCur, 2}, Seek{-1, kIBSeekEnd, 2}, Seek{-10, kIBSeekSet, 0},
                          Seek{-10, kIBSeekCur, 0}, Seek{10, kIBSeekEnd, 13}, Seek{5, 99, 5}}) {
        int64 result = -1;
        EXPECT_EQ(stream->seek(s.pos, s.mode, &result), kResultOk);
        EXPECT_EQ(result, s.expected) << s.pos << " mode " << s.mode;
    }
    // Writing past the end fills the gap with zeros.
    char z[] = {'z'};
    // The stream holds 3 bytes and the position is 5, so bytes 3 and 4 become zero and the size
    // becomes 6. The null count pointer is allowed.
    EXPECT_EQ(stream->write(z, 1, nullptr), kResultOk);
    EXPECT_EQ(std::string(stream->bytes().begin(), stream->bytes().end()), std::string("abc\0\0z", 6));

    char buffer[8] = {};
    stream->seek(1, kIBSeekSet, nullptr);
    // From position 1 only 6-1=5 of the 8 bytes are left. A short read still succeeds;
    // kResultFalse comes only when nothing could be read.
    EXPECT_EQ(stream->read(buffer, 8, &count), kResultOk);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(stream->read(buffer, 8, &count), kResultFalse);
    EXPECT_EQ(count, 0);
    stream->seek(100, kIBSeekSet, nullptr);
    EXPECT_EQ(stream->read(buffer, 1, &count), kResultFalse);  // past the end
    EXPECT_EQ(count, 0);

    // Bad counts and pointers from a plug-in.
    EXPECT_EQ(stream->read(buffer, -1, &count), kInvalidArgument);
    EXPECT_EQ(stream->write(abc, -1, &count), kInvalidArgument);
    EXPECT_EQ(stream->write(nullptr, 2, &count), kInvalidArgument);
    // A huge seek then a write cannot grow the stream without bound.
    stream->seek(int64(1) << 62, kIBSeekSet, nullptr);
    EXPECT_EQ(stream->write(abc, 3, &count), kOutOfMemory);
    stream->seek(std::numeric_limits<int64>::max(), kIBSeekSet, nullptr);
    // Adding the two maximum values would overflow int64, so the sum has to be limited and the
    // position must stay positive.
    EXPECT_EQ(stream->seek(std::numeric_limits<int64>::max(), kIBSeekCur, &position), kResultOk);
    EXPECT_GT(position, 0);
    EXPECT_EQ(stream->write(abc, 3, &count), kOutOfMemory);
    // The refused writes left the contents as they were, without a partly filled gap.
    EXPECT_EQ(stream->bytes().size(), 6u);
}

TEST(Vst3HostObjects, ErrorTextsAreCutAndTerminated) {
    char buffer[6];
    std::memset(buffer, 'x', sizeof buffer);
    // A size of 4 leaves room for three characters and the terminator. Index 4 lies beyond the
    // stated size, though inside the array, and must keep its 'x'.
    setErr(buffer, 4, "%s", "abcdef");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');
    // With size 0 there is no room even for a terminator, so the earlier text stays. The null
    // buffer after it only has to be survived.
    setErr(buffer, 0, "%s", "zz");
    EXPECT_STREQ(buffer, "abc");
    setErr(nullptr, 10, "%s", "zz");
}
