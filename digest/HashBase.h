// The base of the hash components: the incremental protocol every hash follows (Initialize,
// Feed, Finish, Wipe), feeding from a stream or a string, and the descriptive properties.
#pragma once

#include "platform/ReadStream.h"

#include <QObject>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sumbrook {

class EHashError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A component in Qt's sense: its owner (the QObject parent) destroys it. The base can be made
// and used; its operations do nothing.
class THashBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Id READ Id WRITE SetId)
    Q_PROPERTY(std::string Algorithm READ Algorithm WRITE SetAlgorithm)
    Q_PROPERTY(int HashSize READ HashSize WRITE SetHashSize)

public:
    // The class's values, readable without an instance; each subclass hides them with its own.
    static constexpr int ClassId = -1;
    static constexpr std::string_view ClassAlgorithm = "";
    static constexpr int ClassHashSize = -1;
    static bool ClassSelfCheck() { return false; }

    explicit THashBase(QObject* owner = nullptr);
    ~THashBase() override;

    // Class-level queries, forwarded virtually so an instance reports its class's values even
    // when it was never started.
    virtual int Id() const;
    virtual std::string Algorithm() const;
    virtual int HashSize() const;
    virtual bool SelfCheck() const;

    virtual void Initialize();
    // Writes HashSize() / 8 bytes into digest and leaves the object wiped.
    virtual void Finish(void* digest);
    virtual void Wipe();
    virtual void Feed(const void* buffer, std::uint32_t count);

    // Feeds count bytes from the stream's current position through an 8192-byte buffer: one
    // read per full 8192 bytes and one for the rest, each read fed as delivered (a short or
    // failed read is neither reported nor retried).
    void FeedStream(TReadStream& stream, std::uint32_t count);
    // Feeds the string's bytes: always exactly one Feed call.
    void FeedText(std::string_view text);

    bool IsReady() const noexcept { return Ready; }

    // The stored properties are accepted and ignored: they are the class's values.
    void SetId(int) {}
    void SetAlgorithm(const std::string&) {}
    void SetHashSize(int) {}

protected:
    bool Ready = false;
};

} // namespace sumbrook
