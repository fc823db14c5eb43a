#pragma once

// Whether this build runs under AddressSanitizer, which brings an allocator
// of its own in place of glibc's malloc: tests that measure malloc's heap or
// arenas have nothing to measure there.
namespace Sanitizers {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddress = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddress = true;
#else
inline constexpr bool kAddress = false;
#endif
#else
inline constexpr bool kAddress = false;
#endif

} // namespace Sanitizers
