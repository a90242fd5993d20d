// Transfers through the C interface on the debug port of a line that repeats its prompts or sends them
// late: what an upload hands the caller is the device's data or a failure, never prompt bytes taken for
// data, a slow prompt is waited for, and a RAM load never takes a repeated prompt for a later word's
// response.
#include "zelkorSerialFixture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zsim::SerialFault;
using zsim::SerialFaultKind;
using zsim::SerialProgram;
using zsim::SerialSetup;

constexpr uint32_t kBlockAddress = 0x20000100;
constexpr std::array<uint8_t, 8> kBlock = {0x78, 0x56, 0x34, 0x12, 0x9A, 0xBC, 0xDE, 0xF0};
// The SAS address low register holds 0x0000A1C0: C0 A1 00 00 as the bytes of the word.
constexpr std::array<uint8_t, 4> kSasLow = {0xC0, 0xA1, 0x00, 0x00};

struct Bootstrap {
    const char* name;
    const char* scenario;
    SerialProgram program;
    uint32_t sasLowRegister;
};
const Bootstrap kBootstraps[] = {
    {"Ostrel", "device sg0 ostrel\n    product 0x220\n    sas-address 500605B0:0000A1C0\n"
               "    memory 0x20000100 78 56 34 12 9A BC DE F0\n",
     SerialProgram::OstrelBootstrap, 0xB000004C},
    {"Quenza", "device sg0 quenza\n    product 0x230\n    sas-address 500605B0:0000A1C0\n"
               "    memory 0x20000100 78 56 34 12 9A BC DE F0\n",
     SerialProgram::QuenzaBootstrap, 0xC000004C},
};

class ZelkorDebugPortLineTest : public ZelkorSerialTest {
  protected:
    // zelkor_open on interface 1 with the bootstrap running and the fault on the line; the memory window.
    void openWith(const Bootstrap& b, SerialFault fault) {
        SerialSetup setup;
        setup.start = b.program;
        setup.faults = {fault};
        ZELKOR_EXPANDER_LIST* expanders = nullptr;
        const ZELKOR_STATUS opened = openOn(b.scenario, setup, ZELKOR_INTERFACE_COM, &expanders);
        ASSERT_TRUE(opened == 0 || opened == 26 || opened == 32) << opened;
        freeList(expanders);
        memory_ = regionOfKind(ZELKOR_REGION_MEMORY);
        ASSERT_EQ(memory_.kind, ZELKOR_REGION_MEMORY);
    }
    ZELKOR_STATUS upload(uint32_t address, std::vector<uint8_t>& bytes) {
        return zelkor_uploadRegion(handle_, &memory_, address, static_cast<uint32_t>(bytes.size()), nullptr,
                                   bytes.data());
    }
    // The next read brings the SAS address register's bytes: nothing of an earlier reply is left on the
    // line. The handle is closed after it.
    void expectCleanReadThenClose(const Bootstrap& b) {
        std::vector<uint8_t> sas(4, 0x55);
        EXPECT_EQ(upload(b.sasLowRegister, sas), 0U);
        EXPECT_TRUE(std::equal(kSasLow.begin(), kSasLow.end(), sas.begin()));
        zelkor_close(handle_);
        handle_ = nullptr;
    }
    ZELKOR_REGION memory_{};
};

// The line repeats the prompt three times after a block-read reply. The next read of the SAS address
// register gives the register's bytes: the stale prompts are dropped before its frame goes out.
TEST_F(ZelkorDebugPortLineTest, PromptsRepeatedAfterAReplyBecomeNoLaterData) {
    for (const Bootstrap& b : kBootstraps) {
        SCOPED_TRACE(b.name);
        openWith(b, SerialFault{"rB", kBlockAddress, SerialFaultKind::StalePrompt, 3});
        std::vector<uint8_t> block(kBlock.size());
        ASSERT_EQ(upload(kBlockAddress, block), 0U);
        EXPECT_TRUE(std::equal(kBlock.begin(), kBlock.end(), block.begin()));
        ASSERT_EQ(serial_->faults().at(0).struck, 1U);
        expectCleanReadThenClose(b);
    }
}

// A prompt that comes before the reply shifts the data by a byte: the reply's own prompt is then not
// where it belongs, after the data. Such a reply fails; a block read is then sent again and brings the
// device's bytes, a single register read fails. A byte that is no prompt before the family Ostrel
// bootstrap's acknowledgement is passed over; the family Quenza bootstrap's reply begins with a byte
// that is not examined, so one more there shifts the data as well.
TEST_F(ZelkorDebugPortLineTest, PromptBeforeTheReplyIsNeverData) {
    struct Case {
        const char* name;
        const Bootstrap& bootstrap;
        uint32_t address;
        size_t size;
        std::optional<std::vector<uint8_t>> expected; // none: the read fails
        size_t reads;                                  // block reads sent
        SerialFaultKind kind = SerialFaultKind::LeadingPrompt;
    };
    const Case cases[] = {
        {"Ostrel block read", kBootstraps[0], kBlockAddress, kBlock.size(),
         std::vector<uint8_t>(kBlock.begin(), kBlock.end()), 2},
        {"Quenza block read", kBootstraps[1], kBlockAddress, kBlock.size(),
         std::vector<uint8_t>(kBlock.begin(), kBlock.end()), 2},
        {"Ostrel register read", kBootstraps[0], kBlockAddress + 4, 4, std::nullopt, 1},
        {"Ostrel block read, a byte before its acknowledgement", kBootstraps[0], kBlockAddress, kBlock.size(),
         std::vector<uint8_t>(kBlock.begin(), kBlock.end()), 1, SerialFaultKind::LeadingNoise},
        {"Quenza block read, a byte before its leading byte", kBootstraps[1], kBlockAddress, kBlock.size(),
         std::vector<uint8_t>(kBlock.begin(), kBlock.end()), 2, SerialFaultKind::LeadingNoise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWith(c.bootstrap, SerialFault{"rB", c.address, c.kind, 1});
        std::vector<uint8_t> bytes(c.size, 0x55);
        testing::internal::CaptureStdout();
        const ZELKOR_STATUS status = upload(c.address, bytes);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(serial_->faults().at(0).struck, 1U);
        const std::vector<zsim::SerialFrame> frames = serial_->frames();
        EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                                [&](const zsim::SerialFrame& f) { return f.command == "rB" && f.address == c.address; }),
                  static_cast<long>(c.reads));
        if (c.expected) {
            EXPECT_EQ(status, 0U);
            EXPECT_EQ(bytes, *c.expected);
        } else {
            EXPECT_EQ(status, 1U);
        }
        expectCleanReadThenClose(c.bootstrap);
    }
}

// The prompt that closes a block read comes late: the bootstrap is slow, not wrong, and the read waits for
// it through silent reads, once. A byte other than the prompt where the prompt belongs means the data was
// shifted: that read fails however often it is sent again.
TEST_F(ZelkorDebugPortLineTest, ClosingPromptIsAwaitedThroughSilenceAndNoOtherByteStandsForIt) {
    struct Case {
        const char* name;
        SerialFaultKind kind;
        uint32_t argument;
        ZELKOR_STATUS status;
        uint32_t reads;   // block reads sent for the upload
        bool stillOnItsWay; // prompts the device still holds back when the upload gives up
    };
    const Case cases[] = {
        {"prompt 500 ms after the data", SerialFaultKind::LatePrompt, 500, 0, 1, false},
        {"prompt 2 s after the data", SerialFaultKind::LatePrompt, 2000, 0, 1, false},
        // The hundredth silent read of 0.3 s is the last the read waits.
        {"prompt on the last of the hundred reads", SerialFaultKind::LatePrompt, 30000, 0, 1, false},
        {"prompt after the hundred reads", SerialFaultKind::LatePrompt, 30300, 1, 5, true},
        {"a prompt before the data shifts it", SerialFaultKind::LeadingPrompt, 1, 1, 5, false},
    };
    for (const Bootstrap& b : kBootstraps) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.name) + ", " + c.name);
            openWith(b, SerialFault{"rB", kBlockAddress, c.kind, c.argument, 0, 0});
            std::vector<uint8_t> block(kBlock.size(), 0x55);
            testing::internal::CaptureStdout();
            const ZELKOR_STATUS status = upload(kBlockAddress, block);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(serial_->faults().at(0).struck, c.reads);
            if (c.status == 0) {
                EXPECT_TRUE(std::equal(kBlock.begin(), kBlock.end(), block.begin()));
            }
            if (!c.stillOnItsWay) {
                // Nothing of the late or shifted reply is left for the next read.
                expectCleanReadThenClose(b);
                continue;
            }
            // Prompts that arrive during the next exchange may fail it, but never become its data.
            std::vector<uint8_t> sas(4, 0x55);
            testing::internal::CaptureStdout();
            const ZELKOR_STATUS next = upload(b.sasLowRegister, sas);
            testing::internal::GetCapturedStdout();
            if (next == 0) {
                EXPECT_TRUE(std::equal(kSasLow.begin(), kSasLow.end(), sas.begin()));
            }
            zelkor_close(handle_);
            handle_ = nullptr;
        }
    }
}

// The boot ROM repeats its '%' before the response to one word write of a RAM load, and gives no response
// to the next: the repeated prompt is dropped before that word's frame goes out, so the missing response
// is seen and the load stops there, with the processor not started on a partial image.
TEST_F(ZelkorDebugPortLineTest, RepeatedPromptDuringARamLoadAnswersNoLaterWord) {
    constexpr uint32_t kRepeatedAt = 0x8;
    constexpr uint32_t kUnansweredAt = 0xC;
    SerialSetup setup;
    setup.start = SerialProgram::QuenzaRom;
    setup.faults = {SerialFault{"p", kRepeatedAt, SerialFaultKind::LeadingPrompt, 1},
                    SerialFault{"p", kUnansweredAt, SerialFaultKind::Silence}};
    ZELKOR_EXPANDER_LIST* expanders = nullptr;
    const ZELKOR_STATUS opened = openOn(kBootstraps[1].scenario, setup, ZELKOR_INTERFACE_RAMDEBUG, &expanders);
    ASSERT_TRUE(opened == 0 || opened == 26 || opened == 32) << opened;
    freeList(expanders);
    std::vector<uint8_t> image(64);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 3 + 7);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), file.get()), image.size());
    std::rewind(file.get());

    testing::internal::CaptureStdout();
    const ZELKOR_STATUS status = zelkor_downloadRamdebug(handle_, serial_->path().c_str(), 0, file.get(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1U) << out;
    EXPECT_NE(out.find("\nERROR: FAILED to receive % response after Dword write during download\n"),
              std::string::npos)
        << out;
    for (const SerialFault& f : serial_->faults())
        EXPECT_EQ(f.struck, 1U);
    // No word after the unanswered one was written, and the processor stays stopped.
    uint32_t lastWord = 0;
    for (const zsim::SerialFrame& f : serial_->frames())
        if (f.command == "p" && f.address < 0x40000)
            lastWord = std::max(lastWord, f.address);
    EXPECT_EQ(lastWord, kUnansweredAt);
    EXPECT_EQ(serial_->inspect([](zsim::Expander& e) { return e.armStarts(); }), 0U);
}

} // namespace
