/*
 * Maps a failure's error number to the text shown for it, using a fixed table of known numbers and
 * a generic wording for every other number.
 */
#include "app/ErrorMessages.h"

namespace shrinkle::app {

std::string errorMessage(int number) {
    switch (number) {
    case 6:
        return "Overflow";
    case 7:
        return "Out of memory- quit other applications to continue";
    case 17:
        return "Can't perform operation";
    case 28:
        return "Out of stack space - restart program";
    case 51:
        return "Internal VB error";
    case 52:
        return "Bad filename";
    case 53:
        return "File not found";
    case 54:
        return "Bad file mode";
    case 55:
        return "File already open";
    case 56:
        return "Device I/O error";
    case 61:
        return "Disk Full";
    case 62:
        return "Input past end of file";
    case 68:
        return "Device unavailable";
    case 70:
        return "Permission denied";
    case 71:
        return "Disk not ready";
    case 75:
        return "Path/File access error";
    case 76:
        return "Path not found";
    // Any number not listed lands here, zero and negatives included; for example 99 gives "Error
    // number: 99".
    default:
        return "Error number: " + std::to_string(number);
    }
}

} // namespace shrinkle::app
