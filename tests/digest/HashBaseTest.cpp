// The hash component base: its class values, properties, ownership, and the exact read pattern
// of FeedStream.
#include "digest/HashBase.h"

#include "digest/MD5Hash.h"

#include <QPointer>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sumbrook {
namespace {

// Delivers its bytes front to back, at most maxPerRead per read, and records every request.
class ScriptedStream final : public TReadStream {
public:
    explicit ScriptedStream(std::string bytes, std::uint32_t maxPerRead = UINT32_MAX)
        : m_bytes(std::move(bytes))
        , m_maxPerRead(maxPerRead) {}

    // Records the requested count before clamping it, so requests shows what FeedStream asked for
    // and not what it got. The delivery is the least of count, maxPerRead and the bytes left, and
    // past the end it is 0. For example, with 10000 bytes, a first request of 8192 is met in full
    // and a second request of 8192 gets 1808.
    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        requests.push_back(count);
        const std::size_t left = m_bytes.size() - m_position;
        const auto got =
            static_cast<std::uint32_t>(std::min<std::size_t>({count, m_maxPerRead, left}));
        std::memcpy(buffer, m_bytes.data() + m_position, got);
        m_position += got;
        return got;
    }

    std::vector<std::uint32_t> requests;

private:
    std::string m_bytes;
    std::uint32_t m_maxPerRead;
    // Advances only by what was delivered, so it never passes m_bytes.size() and the subtraction
    // giving left cannot wrap.
    std::size_t m_position = 0;
};

// Records every Feed call: its count and its bytes.
class RecordingHash final : public THashBase {
public:
    // Keeps zero counts too, so a test can see a feed of nothing that FeedStream passed on.
    void Feed(const void* buffer, std::uint32_t count) override {
        counts.push_back(count);
        fed.append(static_cast<const char*>(buffer), count);
    }

    std::vector<std::uint32_t> counts;
    std::string fed;
};

std::string numberedBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// reads holds the counts FeedStream should request from the stream, and feeds holds the counts it
// should pass to Feed.
struct FeedStreamCase {
    const char* name;
    std::size_t streamBytes;
    std::uint32_t maxPerRead;
    std::uint32_t count;
    std::vector<std::uint32_t> reads;
    std::vector<std::uint32_t> feeds;
};

TEST(HashBase, FeedStreamReadsInWholeBuffersThenTheRestAndFeedsWhatEachReadDelivered) {
    // Requests follow count and not the stream: 20000 is 8192 + 8192 + 3616. With maxPerRead 1000,
    // each read yields only 1000 and is not retried, so just 3000 bytes are fed. With a 10000-byte
    // stream, the reads deliver 8192, 1808 and 0, and that final 0 is still fed.
    const FeedStreamCase cases[] = {
        {"nothing", 100, UINT32_MAX, 0, {}, {}},
        {"one whole buffer", 8192, UINT32_MAX, 8192, {8192}, {8192}},
        {"one buffer and one byte", 8193, UINT32_MAX, 8193, {8192, 1}, {8192, 1}},
        {"two buffers and a rest",
         20000,
         UINT32_MAX,
         20000,
         {8192, 8192, 3616},
         {8192, 8192, 3616}},
        {"short reads are not retried", 20000, 1000, 20000, {8192, 8192, 3616}, {1000, 1000, 1000}},
        {"past the end, empty reads still fed",
         10000,
         UINT32_MAX,
         20000,
         {8192, 8192, 3616},
         {8192, 1808, 0}},
    };
    for (const FeedStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = numberedBytes(c.streamBytes);
        ScriptedStream stream(bytes, c.maxPerRead);
        RecordingHash hash;
        hash.FeedStream(stream, c.count);
        EXPECT_EQ(stream.requests, c.reads);
        EXPECT_EQ(hash.counts, c.feeds);

        // The bytes fed are those the reads delivered, in their order.
        std::uint32_t total = 0;
        for (const std::uint32_t n : c.feeds)
            total += n;
        // In the short-read case, the three 1000-byte feeds are the first 3000 bytes in sequence,
        // written as three pieces to mirror the three feeds.
        if (c.maxPerRead == UINT32_MAX)
            EXPECT_EQ(hash.fed, bytes.substr(0, total));
        else
            EXPECT_EQ(hash.fed,
                      bytes.substr(0, 1000) + bytes.substr(1000, 1000) + bytes.substr(2000, 1000));
    }
}

// A count of 0 issues no read and no Feed. An uninitialized TMD5Hash, whose Feed would raise, is
// therefore left untouched.
TEST(HashBase, FeedStreamOfNothingNeverFeedsSoRaisesNothingOnAnIdleHash) {
    ScriptedStream stream("abc");
    TMD5Hash hash;
    EXPECT_NO_THROW(hash.FeedStream(stream, 0));
    EXPECT_TRUE(stream.requests.empty());
}

// The empty text still makes one Feed of 0. The embedded NUL is kept because the length comes from
// the std::string and not from a terminator.
TEST(HashBase, FeedTextIsOneFeedOfTheTextsBytes) {
    RecordingHash hash;
    hash.FeedText("");
    hash.FeedText(std::string("a\0b", 3));
    EXPECT_EQ(hash.counts, (std::vector<std::uint32_t>{0, 3}));
    EXPECT_EQ(hash.fed, std::string("a\0b", 3));
}

// Each property reads back the class value whatever setProperty stored. The base reports -1, an
// empty name, -1 and no self-check, while MD5 reports id 16, "MD5" and 128 bits. Neither instance
// was initialized, so neither is ready.
TEST(HashBase, ReportsTheClassValuesAndIgnoresWhatIsStored) {
    THashBase base;
    TMD5Hash md5;
    struct Expected {
        THashBase* hash;
        int id;
        const char* algorithm;
        int size;
        bool selfCheck;
    };
    for (const Expected& e :
         {Expected{&base, -1, "", -1, false}, Expected{&md5, 16, "MD5", 128, true}}) {
        SCOPED_TRACE(e.algorithm);
        // Stored values reach the setters and change nothing.
        e.hash->setProperty("Id", 99);
        e.hash->setProperty("Algorithm", QVariant::fromValue(std::string("SHA1")));
        e.hash->setProperty("HashSize", 160);
        EXPECT_EQ(e.hash->property("Id").toInt(), e.id);
        EXPECT_EQ(e.hash->property("Algorithm").value<std::string>(), e.algorithm);
        EXPECT_EQ(e.hash->property("HashSize").toInt(), e.size);
        EXPECT_EQ(e.hash->SelfCheck(), e.selfCheck);
        EXPECT_FALSE(e.hash->IsReady());
    }
}

TEST(HashBase, BaseOperationsDoNothing) {
    THashBase base;
    unsigned char digest[4] = {1, 2, 3, 4};
    base.Initialize();
    base.Feed("abc", 3);
    base.Finish(digest);
    base.Wipe();
    EXPECT_FALSE(base.IsReady());
    // The base Finish writes nothing, so the digest keeps its first byte.
    EXPECT_EQ(digest[0], 1);
}

// The hash takes the QObject as its parent, so it is deleted with its owner and the QPointer turns
// null.
TEST(HashBase, AnOwnerDestroysTheComponentsItOwns) {
    QPointer<TMD5Hash> owned;
    {
        QObject owner;
        owned = new TMD5Hash(&owner);
        owned->Initialize();
    }
    EXPECT_TRUE(owned.isNull());
}

} // namespace
} // namespace sumbrook
