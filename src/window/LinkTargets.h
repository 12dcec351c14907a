#pragma once

namespace shrinkle::window::linkTargets {

// Where the link labels lead. The program has no server of its own, so the addresses are kept
// under the reserved example domains; this is the one place to change them.

/// The program's archive on the first download server (the maker's own web space).
inline constexpr char firstMirror[] = "http://www.example.net/~velloric/shrinkle.zip";
/// The same archive on the second download server (a free web host).
inline constexpr char secondMirror[] = "http://www.example.org/velloric/shrinkle.zip";
/// The program's web page on the first server.
inline constexpr char webPage[] = "http://www.example.net/~velloric/shrinkle.html";
/// The maker's website on the first server.
inline constexpr char website[] = "http://www.example.net/~velloric/";
/// The maker's e-mail address.
inline constexpr char email[] = "mailto:velloric@example.com";

} // namespace shrinkle::window::linkTargets
