#include "osal/osalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor unless it was handed over to a stream.
class Descriptor {
  public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }
    int release() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

  private:
    int descriptor_;
};

} // namespace

FILE* osal_openRegularFileForWrite(const char* path, bool truncate) {
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    // No O_TRUNC here: the file is emptied only once it is known to be a regular file. O_NONBLOCK keeps
    // the open of a FIFO from waiting for a reader; it has no effect on a regular file and is cleared.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (truncate ? 0 : O_APPEND);
    Descriptor file(::open(path, flags, 0666));
    if (file.get() < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    if (::fcntl(file.get(), F_SETFL, truncate ? 0 : O_APPEND) != 0)
        return nullptr;
    if (truncate && ::ftruncate(file.get(), 0) != 0)
        return nullptr;
    FILE* stream = ::fdopen(file.get(), truncate ? "wb" : "ab");
    if (stream != nullptr)
        file.release();
    return stream;
}

std::optional<uint64_t> osal_regularFileLength(FILE* file, uint64_t limit) {
    if (file == nullptr)
        return std::nullopt;
    const int descriptor = ::fileno(file);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // The stream's own end, which counts what it holds in its buffer, not the size on disk.
    if (std::fseek(file, 0, SEEK_END) != 0)
        return std::nullopt;
    const long end = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0 || end < 0 || static_cast<uint64_t>(end) > limit)
        return std::nullopt;
    return static_cast<uint64_t>(end);
}

bool osal_writeWhole(FILE* file, const uint8_t* data, size_t size) {
    if (file == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // Flushed even after a short write, so that nothing of it waits in the buffer for a later flush.
    const bool flushed = std::fflush(file) == 0;
    return written && flushed && std::ferror(file) == 0;
}
