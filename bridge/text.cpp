// The pin of a Java string, the one step of the pinned string that every
// export shares whole; the rest of it is inline in text.h.
#include "text.h"

namespace orviwin {

#if !defined(ORVIWIN_UNICODE)

bool PinnedString::pin(jstring string) {
    if (string != nullptr) {
        string_ = string;
        const jsize bytes = env_->GetStringUTFLength(string);
        // The copy's room holds the bytes and the NUL that a JVM may write after them.
        if (bytes >= 0 && static_cast<size_t>(bytes) < sizeof shortCopy_) {
            env_->GetStringUTFRegion(string, 0, env_->GetStringLength(string), shortCopy_);
            shortCopy_[bytes] = '\0';
            chars_ = shortCopy_;
        } else {
            pinned_ = env_->GetStringUTFChars(string, nullptr);
            chars_ = pinned_;
        }
        length_ = chars_ != nullptr ? static_cast<size_t>(bytes) : 0;
    }
    return chars_ != nullptr;
}

#else

bool PinnedString::pin(jstring string) {
    if (string != nullptr) {
        string_ = string;
        const jsize units = env_->GetStringLength(string);
        const size_t length = static_cast<size_t>(units);
        if (length <= inlineStringUnits) {
            text_ = reinterpret_cast<WCHAR*>(shortCopy_ + sizeof(size_t));
            env_->GetStringRegion(string, 0, units, reinterpret_cast<jchar*>(text_));
        } else {
            char* block = static_cast<char*>(std::malloc(sizeof(size_t) + (length + 1) * sizeof(WCHAR)));
            if (block == nullptr) {
                return false;
            }
            text_ = reinterpret_cast<WCHAR*>(block + sizeof(size_t));
            chars_ = env_->GetStringChars(string, nullptr);
            if (chars_ == nullptr) {
                release();
                return false;
            }
            std::memcpy(text_, chars_, length * sizeof(WCHAR));
            releaseChars();
        }
        text_[length] = L'\0';
        whole_ = std::wmemchr(text_, L'\0', length) == nullptr;
        length_ = length;
        const size_t readable = whole_ ? length : wholeNever;
        std::memcpy(reinterpret_cast<char*>(text_) - sizeof readable, &readable, sizeof readable);
    }
    return text_ != nullptr;
}

#endif

} // namespace orviwin
