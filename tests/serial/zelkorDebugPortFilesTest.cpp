// Files through the C interface on the debug port: a RAM-debug image reaches RAM whole and its read-back
// covers every byte of the file; a stream that is no regular file (a directory), an image longer than
// RAM, or one with no byte to load, is refused before anything is allocated or sent; a bootstrap name that
// is a directory is no bootstrap.
#include "zelkorSerialFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

using zsim::SerialProgram;
using zsim::SerialSetup;

constexpr const char* kQuenza = "device sg0 quenza\n    product 0x230\n";
constexpr const char* kOstrel = "device sg0 ostrel\n    product 0x221\n    revision 1\n";
// RAM at and below this address is internal RAM in the simulator.
constexpr uint32_t kRamTop = 0x40000;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13 + 1);
    return bytes;
}

File imageOf(const std::vector<uint8_t>& bytes) {
    File file(std::tmpfile());
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    return file;
}

// A file holding the bytes, opened for appending only: its length says 64 bytes, a read of it gives none.
File writeOnlyImageOf(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/zcomImageXXXXXX";
    const int descriptor = ::mkstemp(name);
    if (descriptor < 0)
        return nullptr;
    const bool written = ::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(descriptor);
    File file(written ? std::fopen(name, "ab") : nullptr);
    ::unlink(name);
    return file;
}

// A scratch directory, removed with everything in it at the end.
struct ScratchDirectory {
    ScratchDirectory() {
        char name[] = "/tmp/zcomFilesXXXXXX";
        path = ::mkdtemp(name) != nullptr ? name : "";
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The process works in the directory while this lives.
struct WorkingDirectory {
    explicit WorkingDirectory(const std::string& path) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    std::filesystem::path previous;
};

class ZelkorDebugPortFilesTest : public ZelkorSerialTest {
  protected:
    // The frames of a program's command at internal RAM addresses.
    size_t ramFrames(const char* command) const {
        const auto frames = serial_->frames();
        return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [&](const zsim::SerialFrame& f) {
            return f.command == command && f.address < kRamTop;
        }));
    }
};

// Every byte of the image reaches RAM (a tail short of a word in a last word padded with zeros), and the
// read-back asks for every word that holds a byte of the file.
TEST_F(ZelkorDebugPortFilesTest, RamDebugImageReachesRamWholeAndIsReadBackWhole) {
    for (const size_t size : {size_t{3}, size_t{4096}, size_t{4098}}) {
        SCOPED_TRACE(size);
        ZELKOR_EXPANDER_LIST* expanders = nullptr;
        const ZELKOR_STATUS opened = openOn(kQuenza, SerialProgram::QuenzaRom, ZELKOR_INTERFACE_RAMDEBUG, &expanders);
        ASSERT_TRUE(opened == 0 || opened == 26 || opened == 32) << opened;
        freeList(expanders);
        const std::vector<uint8_t> bytes = pattern(size, static_cast<uint8_t>(size));
        File image = imageOf(bytes);
        serial_->clearRecord();
        testing::internal::CaptureStdout();
        const ZELKOR_STATUS status = zelkor_downloadRamdebug(handle_, serial_->path().c_str(), 0, image.get(), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0U) << out;
        const size_t words = (size + 3) / 4;
        const std::vector<uint8_t> loaded = ram(words * 4 + 4);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), loaded.begin()));
        EXPECT_TRUE(std::all_of(loaded.begin() + static_cast<long>(size), loaded.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(ramFrames("p"), words);
        EXPECT_EQ(ramFrames("g"), words);
        EXPECT_EQ(serial_->program(), SerialProgram::RamDebug);
        zelkor_close(handle_);
        handle_ = nullptr;
    }
}

// Each debug-port operation that takes a file, given a stream on a directory (whose end the file system
// may report as the largest offset there is) or an image longer than RAM: refused, with nothing sent for
// the file and nothing allocated for it (the sanitizer build would stop on the allocation).
TEST_F(ZelkorDebugPortFilesTest, StreamsThatAreNoRegularFileAreRefused) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string longer = scratch.path + "/longer.bin";
    {
        // Sparse: longer than the family's RAM, which ends at its flash window (0x10000000).
        File f(std::fopen(longer.c_str(), "wb"));
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(f.get()), 0x10000004), 0);
    }
    struct Case {
        const char* name;
        const char* scenario;
        SerialProgram program;
        uint32_t interface;
        std::string file;
        const char* mode;
        std::function<ZELKOR_STATUS(ZELKOR_INSTANCE*, const std::string&, FILE*)> operation;
        bool sendsTheFile; // else the operation reads the expander into the file
        ZELKOR_STATUS status;
        const char* printed;
    };
    const auto ramdebug = [](ZELKOR_INSTANCE* h, const std::string& path, FILE* f) {
        gSharedVars.ramDebugBusy = 1;
        return zelkor_downloadRamdebug(h, path.c_str(), 0, f, 1);
    };
    const auto download = [this](ZELKOR_INSTANCE* h, const std::string&, FILE* f) {
        ZELKOR_REGION partition = regionOfKind(ZELKOR_REGION_PARTITION);
        return zelkor_downloadRegion(h, &partition, 0, 64, f, nullptr);
    };
    const auto upload = [this](ZELKOR_INSTANCE* h, const std::string&, FILE* f) {
        ZELKOR_REGION partition = regionOfKind(ZELKOR_REGION_PARTITION);
        return zelkor_uploadRegion(h, &partition, 0, 64, f, nullptr);
    };
    const Case cases[] = {
        {"RAM-debug image, a directory", kQuenza, SerialProgram::QuenzaRom, ZELKOR_INTERFACE_RAMDEBUG, scratch.path,
         "rb", ramdebug, true, 1, "\n**** ERROR **** Failed to download the Ramdebug."},
        {"RAM-debug image longer than RAM", kQuenza, SerialProgram::QuenzaRom, ZELKOR_INTERFACE_RAMDEBUG, longer, "rb",
         ramdebug, true, 1, "\n**** ERROR **** Failed to download the Ramdebug."},
        {"region download from a directory", kQuenza, SerialProgram::QuenzaBootstrap, ZELKOR_INTERFACE_COM,
         scratch.path, "rb", download, true, 6, nullptr},
        {"region upload into a directory", kQuenza, SerialProgram::QuenzaBootstrap, ZELKOR_INTERFACE_COM,
         scratch.path, "rb", upload, false, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZELKOR_EXPANDER_LIST* expanders = nullptr;
        const ZELKOR_STATUS opened = openOn(c.scenario, c.program, c.interface, &expanders);
        ASSERT_TRUE(opened == 0 || opened == 26 || opened == 32) << opened;
        freeList(expanders);
        File stream(std::fopen(c.file.c_str(), c.mode));
        ASSERT_NE(stream, nullptr);
        const size_t sent = serial_->hostBytes().size();
        const uint32_t writesBefore = static_cast<uint32_t>(ramFrames("p"));
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.operation(handle_, serial_->path(), stream.get()), c.status);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.printed != nullptr) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        }
        if (c.sendsTheFile) {
            // Nothing of the file went to the expander; the RAM-debug download did not touch the chip.
            if (c.interface == ZELKOR_INTERFACE_RAMDEBUG) {
                EXPECT_EQ(serial_->hostBytes().size(), sent);
            }
            EXPECT_EQ(ramFrames("p"), writesBefore);
            for (const auto& f : serial_->frames())
                EXPECT_NE(f.command, "f");
        }
        EXPECT_EQ(gSharedVars.ramDebugBusy, 0);
        zelkor_close(handle_);
        handle_ = nullptr;
    }
}

// An image of which no byte can be loaded, an empty file, a file whose size reads as 0 though it has
// content (a /proc file) or a file with content opened only for writing, is refused before the chip is
// touched: nothing is sent, the processor is neither stopped nor started, and the busy and echo flags are
// back at 0.
TEST_F(ZelkorDebugPortFilesTest, ImageWithNoByteToLoadIsRefusedBeforeTheChipIsTouched) {
    struct Case {
        const char* name;
        std::function<File()> open;
        bool readable; // a read of the stream gives bytes
    };
    const Case cases[] = {
        {"an empty file", [] { return imageOf({}); }, false},
        {"a /proc file, of size 0 with content", [] { return File(std::fopen("/proc/self/status", "rb")); }, true},
        {"a file of 64 bytes opened only for writing", [] { return writeOnlyImageOf(pattern(64, 5)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File image = c.open();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(std::fgetc(image.get()) != EOF, c.readable);
        std::rewind(image.get());
        ZELKOR_EXPANDER_LIST* expanders = nullptr;
        const ZELKOR_STATUS opened = openOn(kQuenza, SerialProgram::QuenzaRom, ZELKOR_INTERFACE_RAMDEBUG, &expanders);
        ASSERT_TRUE(opened == 0 || opened == 26 || opened == 32) << opened;
        freeList(expanders);
        gSharedVars.ramDebugBusy = 1;
        gSharedVars.consoleEcho = 1;
        const size_t sent = serial_->hostBytes().size();
        testing::internal::CaptureStdout();
        const ZELKOR_STATUS status = zelkor_downloadRamdebug(handle_, serial_->path().c_str(), 0, image.get(), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1U);
        EXPECT_NE(out.find("\n**** ERROR **** Failed to download the Ramdebug."), std::string::npos) << out;
        EXPECT_EQ(serial_->hostBytes().size(), sent);
        EXPECT_EQ(serial_->inspect([](zsim::Expander& e) { return e.armStops() + e.armStarts(); }), 0U);
        EXPECT_EQ(serial_->program(), SerialProgram::QuenzaRom);
        EXPECT_EQ(gSharedVars.ramDebugBusy, 0);
        EXPECT_EQ(gSharedVars.consoleEcho, 0U);
        zelkor_close(handle_);
        handle_ = nullptr;
    }
}

// An upload into a file that cannot take its bytes fails: /dev/full, like a full disk, takes them into
// the stream's buffer and refuses them when they are flushed. A success means the file holds the data.
TEST_F(ZelkorDebugPortFilesTest, UploadIntoAFileThatCannotTakeItFails) {
    struct Case {
        const char* name;
        SerialProgram program;
        uint32_t interface;
        uint32_t kind;
        uint32_t offset;
        uint32_t size;
    };
    const Case cases[] = {
        {"memory through the bootstrap", SerialProgram::QuenzaBootstrap, ZELKOR_INTERFACE_COM, ZELKOR_REGION_MEMORY,
         0x20000100, 8},
        {"a partition through the bootstrap", SerialProgram::QuenzaBootstrap, ZELKOR_INTERFACE_COM,
         ZELKOR_REGION_PARTITION, 0, 64},
        {"memory through the boot ROM", SerialProgram::QuenzaRom, ZELKOR_INTERFACE_RAMDEBUG, ZELKOR_REGION_MEMORY,
         0x20000100, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZELKOR_EXPANDER_LIST* expanders = nullptr;
        const ZELKOR_STATUS opened = openOn(kQuenza, c.program, c.interface, &expanders);
        ASSERT_TRUE(opened == 0 || opened == 26 || opened == 32) << opened;
        freeList(expanders);
        ZELKOR_REGION region = regionOfKind(c.kind);
        ASSERT_EQ(region.kind, c.kind);
        File full(std::fopen("/dev/full", "wb"));
        ASSERT_NE(full, nullptr);
        testing::internal::CaptureStdout();
        const ZELKOR_STATUS status = zelkor_uploadRegion(handle_, &region, c.offset, c.size, full.get(), nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1U);
        zelkor_close(handle_);
        handle_ = nullptr;
    }
}

// A name of the bootstrap that is a directory is not the bootstrap: the lookup goes on from the current
// directory to ZELKOR_SUPPORT_FILES, and when neither holds the file the open fails with the lookup's
// text and RAM untouched.
TEST_F(ZelkorDebugPortFilesTest, BootstrapNamedDirectoryIsNoBootstrap) {
    struct Family {
        const char* name;
        const char* scenario;
        SerialProgram start;
        SerialProgram bootstrap;
        const char* file;
        const char* absentText;
    };
    const Family families[] = {
        {"Quenza", kQuenza, SerialProgram::QuenzaRom, SerialProgram::QuenzaBootstrap, "bstrapQuenzaDax.bin",
         "bstrapQuenzaDax.bin file is not found under current directory and path pointed by ZELKOR_SUPPORT_FILES "
         "environmental variable"},
        {"Ostrel", kOstrel, SerialProgram::OstrelMonitor, SerialProgram::OstrelBootstrap, "bootstrapOstrel.fw",
         "ostrelBootstrap.fw file is not found under current directory and path pointed by ZELKOR_SUPPORT_FILES "
         "environmental variable"},
    };
    const std::vector<uint8_t> image = pattern(96, 0x22);
    ScratchDirectory current;
    ScratchDirectory support;
    WorkingDirectory inCurrent(current.path);
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        std::filesystem::create_directory(std::filesystem::path(current.path) / family.file);
        const std::filesystem::path supportFile = std::filesystem::path(support.path) / family.file;
        setenv("ZELKOR_SUPPORT_FILES", support.path.c_str(), 1);
        for (const bool supportHoldsTheFile : {false, true}) {
            SCOPED_TRACE(supportHoldsTheFile ? "the support directory holds the file" : "a directory there too");
            std::filesystem::remove_all(supportFile);
            if (supportHoldsTheFile)
                std::ofstream(supportFile, std::ios::binary)
                    .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
            else
                std::filesystem::create_directory(supportFile);
            SerialSetup setup;
            setup.start = family.start;
            setup.ostrelBootstrap = image;
            setup.quenzaBootstrap = image;
            ZELKOR_EXPANDER_LIST* expanders = nullptr;
            testing::internal::CaptureStdout();
            const ZELKOR_STATUS opened = openOn(family.scenario, setup, ZELKOR_INTERFACE_COM, &expanders);
            const std::string out = testing::internal::GetCapturedStdout();
            freeList(expanders);
            if (supportHoldsTheFile) {
                EXPECT_TRUE(opened == 0 || opened == 26 || opened == 32) << opened << out;
                EXPECT_EQ(serial_->program(), family.bootstrap);
                EXPECT_EQ(ram(image.size()), image);
            } else {
                EXPECT_EQ(opened, 12U) << out;
                EXPECT_NE(out.find(family.absentText), std::string::npos) << out;
                const std::vector<uint8_t> untouched = ram(image.size());
                EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == 0; }));
            }
            if (handle_ != nullptr)
                zelkor_close(handle_);
            handle_ = nullptr;
        }
    }
    unsetenv("ZELKOR_SUPPORT_FILES");
}

// A bootstrap file without a byte is no bootstrap: the load fails with the open, and the processor,
// stopped for the load, is not started on whatever RAM held.
TEST_F(ZelkorDebugPortFilesTest, EmptyBootstrapIsNotStarted) {
    struct Family {
        const char* name;
        const char* scenario;
        SerialProgram start;
        const char* file;
    };
    const Family families[] = {
        {"Quenza", kQuenza, SerialProgram::QuenzaRom, "bstrapQuenzaDax.bin"},
        {"Ostrel", kOstrel, SerialProgram::OstrelMonitor, "bootstrapOstrel.fw"},
    };
    ScratchDirectory current;
    WorkingDirectory inCurrent(current.path);
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        std::ofstream(std::filesystem::path(current.path) / family.file, std::ios::binary);
        SerialSetup setup;
        setup.start = family.start;
        setup.ostrelBootstrap = pattern(96, 0x22);
        setup.quenzaBootstrap = pattern(96, 0x22);
        ZELKOR_EXPANDER_LIST* expanders = nullptr;
        testing::internal::CaptureStdout();
        const ZELKOR_STATUS opened = openOn(family.scenario, setup, ZELKOR_INTERFACE_COM, &expanders);
        const std::string out = testing::internal::GetCapturedStdout();
        freeList(expanders);
        EXPECT_EQ(opened, 12U) << out;
        EXPECT_EQ(handle_, nullptr);
        EXPECT_NE(out.find("ERROR: Download Bootstrap failed."), std::string::npos) << out;
        EXPECT_NE(out.find("\nERROR: Failed to download the Bootstrap"), std::string::npos) << out;
        EXPECT_EQ(serial_->inspect([](zsim::Expander& e) { return e.armStops(); }), 1U);
        EXPECT_EQ(serial_->inspect([](zsim::Expander& e) { return e.armStarts(); }), 0U);
        const std::vector<uint8_t> untouched = ram(96);
        EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == 0; }));
        if (handle_ != nullptr)
            zelkor_close(handle_);
        handle_ = nullptr;
    }
}

} // namespace
