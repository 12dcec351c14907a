#pragma once

#include "pageloop/PageRecipe.h"
#include "pageloop/StyleReader.h"
#include "platform/InputFile.h"

#include <span>
#include <string>

namespace shrinkle::pageloop {

class RunReport;

/// A file to read or write: a path, or a descriptor this process already holds open under `name`
/// (standard input or output, /dev/fd/N).
struct Endpoint {
    std::string name; ///< the path, or how messages call the descriptor
    int descriptor = -1;
    bool closed = false; ///< the descriptor was closed when the program started (another now holds its place)
};

/// Throws FileError (Bad file descriptor) about `file` when its descriptor is not open: standard
/// output closed with >&-, or a name such as /dev/fd/7 for a descriptor the caller did not open.
void requireOpen(const Endpoint& file);

/// What the style sheets of the one file `input`, opened as `in` and read through `block`, say (see
/// StyleReader): its root
/// is the file's own folder, and an address starting with '/' is unknown, as the file's place on a
/// server is. Null for a descriptor (standard input, /dev/fd/N) and for anything but a regular file:
/// those are read by streamStyle.
const crunch::StyleFacts* oneFileStyle(const Endpoint& input, platform::InputFile& in, StyleReader& reader,
                                       std::span<char> block);

/// What the style elements of a page from a pipe or a descriptor say: the page is read into memory
/// (up to StyleReader::pageLimit bytes) and handed back to `in` to be pumped. Null for a longer page, and
/// for one that links a style sheet, which has no folder to be read from.
const crunch::StyleFacts* streamStyle(platform::InputFile& in, crunch::StyleFacts& facts);

/// Crunches one file. A path OUTPUT gets a working file beside it that is made durable
/// (fdatasync) and then renamed into place; a descriptor, a device or a pipe is written directly.
/// Large regular files are read on a second thread and written on a third while this one filters.
/// In the small mode the file's style sheets are read first (see oneFileStyle).
/// A failure is reported naming INPUT or OUTPUT, leaves no working file, and returns false.
bool crunchFile(const Endpoint& input, const Endpoint& output, const PageRecipe& recipe, RunReport& report);

} // namespace shrinkle::pageloop
