#include "osal/serialPortLine.h"

#include "osal/osalTime.h"

#include <chrono>
#include <poll.h>

namespace {

uint64_t steadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace

bool SerialPortLine::hungUp() const {
    pollfd p{port_->descriptor, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool SerialPortLine::read(uint8_t* buffer, uint32_t count, uint32_t& got) {
    got = 0;
    if (port_ == nullptr)
        return false;
    const ZELKOR_STATUS status = osal_serialPortRead(port_, buffer, count, &got);
    if (status == kSerialOk)
        return true;
    // Outside the 38400 8N1 mode silence reads as a failure too: only a line that hung up has failed.
    return status == kSerialFailed && got == 0 && !hungUp();
}

bool SerialPortLine::readPending(uint8_t* buffer, uint32_t count, uint32_t& got) {
    got = 0;
    return port_ != nullptr && osal_serialPortReadPending(port_, buffer, count, &got) == kSerialOk;
}

bool SerialPortLine::write(const uint8_t* data, uint32_t count) {
    uint32_t written = 0;
    return port_ != nullptr && osal_serialPortWrite(port_, data, count, &written, 0) == kSerialOk &&
           written == count;
}

bool SerialPortLine::dropInput() {
    return port_ != nullptr && osal_serialPortEmptyBoth(port_) == kSerialOk;
}

bool SerialPortLine::waitInput(uint32_t milliseconds) {
    if (port_ == nullptr)
        return false;
    const uint64_t start = steadyMs();
    const bool ready = osal_waitForInput(port_->descriptor, (milliseconds + 99) / 100);
    if (!ready) {
        const uint64_t spent = steadyMs() - start;
        if (spent < milliseconds)
            silentMs_ += milliseconds - spent;
    }
    return ready && !hungUp();
}

uint64_t SerialPortLine::nowMs() { return steadyMs() + silentMs_; }
