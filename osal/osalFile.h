// Opening an output file the library writes on the user's behalf (the log): only a regular file, reached
// without following a symbolic link, never blocking on a FIFO and never inherited by a child process. And
// measuring an input stream the caller hands over before it is read whole, and writing a result to the
// caller's stream so that a success means the bytes are in the file.
#ifndef OSAL_FILE_H
#define OSAL_FILE_H

#include <cstdint>
#include <cstdio>
#include <optional>

// Opens path for writing: created when missing; an existing file is emptied (truncate) or appended to.
// Anything but a regular file (a symbolic link, a directory, a FIFO, a device) is refused before a byte is
// written or truncated. Returns the stream, or null when the file was refused or could not be opened.
FILE* osal_openRegularFileForWrite(const char* path, bool truncate);

// The bytes a stream on a regular file holds, when they are no more than limit; the position is left at
// the start. None for a stream on anything else (a directory, whose end a file system may report as the
// largest offset there is; a FIFO; a device; a stream without a descriptor), for a longer file and for a
// stream that cannot be measured: nothing is read and nothing is allocated for it.
std::optional<uint64_t> osal_regularFileLength(FILE* file, uint64_t limit);

// Writes size bytes to the stream and flushes it: true only when every byte reached the file. A file that
// cannot take them (a full disk) often tells so only at the flush, after the bytes sat in the buffer.
bool osal_writeWhole(FILE* file, const uint8_t* data, size_t size);

#endif
