/*
 * Keeps one process-wide flag per slot number; the constructor fails when its flag is set, the
 * destructor clears it.
 */
#include "platform/FileSlot.h"

#include "platform/FileError.h"

namespace shrinkle::platform {

namespace {
bool held[FileSlot::count] = {};
}

FileSlot::FileSlot(int number) : number_(number) {
    if (held[number_])
        throw FileError(errnum::FileAlreadyOpen);
    held[number_] = true;
}

FileSlot::~FileSlot() {
    held[number_] = false;
}

} // namespace shrinkle::platform
