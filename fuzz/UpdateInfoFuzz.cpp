// Fuzzes the update info-file parser and the question text made from what it accepts.
#include "platform/UpdateChecker.h"

#include <cstdlib>

using namespace sumbrook;

namespace {

// Characters as the question counts them: a surrogate pair is one.
bool tooLong(const QString& shown) {
    return shown.toUcs4().size() > MaxQuestionLength;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<TUpdateInfo> info = ParseUpdateInfo(bytes);
    // The question text is fed the raw bytes as well, to reach what a parsed file never holds.
    const QString raw = QString::fromUtf8(bytes);
    for (const bool keepLineBreaks : {false, true})
        if (tooLong(QuestionText(raw, keepLineBreaks)))
            std::abort();
    if (!info)
        return 0;
    if (!info->date.isValid() || !IsBrowserUrl(info->download))
        std::abort(); // accepted files always name a date and a browser address
    if (tooLong(QuestionText(info->caption, false)) || tooLong(QuestionText(info->message, true)))
        std::abort();
    return 0;
}
