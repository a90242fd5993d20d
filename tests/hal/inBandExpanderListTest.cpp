// The expander lists zelkor_open and zelkor_getExpanders hand out on the in-band interface, through the core,
// the real in-band module and the real hardware modules under the simulated enclosure: every list belongs to
// its caller, stays valid until the caller frees it, and an open hands out the expander it selected, whose
// chip type chooses the hardware module.
#include "core/lib.h"
#include "ial/sasCommands.h"
#include "ial/zelkorIalSas.h"
#include "osal/osalTime.h"
#include "tests/support/libraryLists.h"
#include "tests/support/testSupport.h"

#include "client/zsimClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace sim = zsim::client;

constexpr uint64_t kOstrelAddress = 0x500605B00000A1C0ull;
constexpr uint64_t kQuenzaAddress = 0x5000CCAB0400B7F0ull;

// One expander of each family, each with a flash table, so that each hardware open succeeds with 0.
const char* kEnclosure = R"(
device sg0 ostrel
    sas-address 500605B0:0000A1C0
    product 0x221
    board-name BX700
    partition 0 0 0x100000
device sg1 quenza
    sas-address 5000CCAB:0400B7F0
    product 0x233
    board-name RX4800
    partition 0 0 0x100000
)";

uint64_t addressOf(const ZELKOR_EXPANDER& e) {
    return static_cast<uint64_t>(e.sasAddressHigh) << 32 | e.sasAddressLow;
}

std::string nameOf(const ZELKOR_EXPANDER& e) {
    return std::string(e.name, strnlen(e.name, sizeof e.name));
}

// A list of one node describing the expander with this address, chip type and name.
void expectOneExpander(const ZELKOR_EXPANDER_LIST* list, uint64_t address, uint32_t type, const char* name) {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(addressOf(list->expander), address);
    EXPECT_EQ(list->expander.type, type);
    EXPECT_EQ(nameOf(list->expander), name);
}

class InBandExpanderList : public testing::Test {
  protected:
    static void SetUpTestSuite() { buildModuleRegistry(); }
    void SetUp() override {
        osal_setSleepFunction([](uint32_t) {});
        sim::loadScenario(kEnclosure);
    }
    void TearDown() override {
        // The module's own list lives for the process; each test starts as a fresh process would.
        freeList(gPtrExpList);
        gPtrExpList = nullptr;
        gExpanderType = 0xFF;
        osal_setSleepFunction(nullptr);
    }

    static ZELKOR_STATUS open(uint64_t address, ZELKOR_INSTANCE** handle, ZELKOR_EXPANDER_LIST** list) {
        return zelkor_open(
            ZELKOR_INTERFACE_SAS, address, handle, [](int32_t, int32_t) {}, list);
    }
};

TEST_F(InBandExpanderList, OpenAfterTheFirstListWasFreedAndClosedHandsOutAListOfItsOwn) {
    ZELKOR_INSTANCE* handle = nullptr;
    ZELKOR_EXPANDER_LIST* first = nullptr;
    ASSERT_EQ(open(kQuenzaAddress, &handle, &first), 0u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(addressOf(first->expander), kQuenzaAddress);
    freeList(first);
    ASSERT_EQ(zelkor_close(handle), 0u);

    ZELKOR_EXPANDER_LIST* second = nullptr;
    ASSERT_EQ(open(kQuenzaAddress, &handle, &second), 0u);
    expectOneExpander(second, kQuenzaAddress, ZELKOR_CHIP_QUENZA, "RX4800 (Vellor_36)");
    freeList(second);
    ASSERT_EQ(zelkor_close(handle), 0u);

    // An open that hands its list to nobody leaves nothing behind (the leak check sees to that).
    ASSERT_EQ(open(kQuenzaAddress, &handle, nullptr), 0u);
    ASSERT_EQ(zelkor_close(handle), 0u);
}

TEST_F(InBandExpanderList, ListingAfterTheOpenListWasFreedHandsOutAListOfItsOwn) {
    ZELKOR_INSTANCE* handle = nullptr;
    ZELKOR_EXPANDER_LIST* opened = nullptr;
    ASSERT_EQ(open(kOstrelAddress, &handle, &opened), 0u);
    freeList(opened);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ZELKOR_EXPANDER_LIST* listed = nullptr;
        ASSERT_EQ(zelkor_getExpanders(handle, &listed), 0u);
        expectOneExpander(listed, kOstrelAddress, ZELKOR_CHIP_OSTREL, "BX700 (Tolvane28)");
        freeList(listed);
    }
    ASSERT_EQ(zelkor_close(handle), 0u);
}

TEST_F(InBandExpanderList, OpensOfTwoFamiliesEachHandOutTheirOwnExpanderAndModule) {
    struct Open {
        uint64_t address;
        uint32_t type;
        const char* module;
        ZELKOR_INSTANCE* handle = nullptr;
        ZELKOR_EXPANDER_LIST* list = nullptr;
    };
    Open opens[] = {{kOstrelAddress, ZELKOR_CHIP_OSTREL, "HAL-Ostrel"},
                    {kQuenzaAddress, ZELKOR_CHIP_QUENZA, "HAL-Quenza"}};
    for (Open& o : opens)
        ASSERT_EQ(open(o.address, &o.handle, &o.list), 0u) << o.module;
    for (Open& o : opens) {
        SCOPED_TRACE(o.module);
        ASSERT_NE(o.list, nullptr);
        EXPECT_EQ(o.list->next, nullptr);
        EXPECT_EQ(addressOf(o.list->expander), o.address);
        EXPECT_EQ(o.list->expander.type, o.type);
        ASSERT_NE(o.handle->halEntry, nullptr);
        EXPECT_STREQ(o.handle->halEntry->name, o.module);
        ZELKOR_EXPANDER_LIST* listed = nullptr;
        ASSERT_EQ(zelkor_getExpanders(o.handle, &listed), 0u);
        ASSERT_NE(listed, nullptr);
        EXPECT_NE(listed, o.list);
        EXPECT_EQ(addressOf(listed->expander), o.address);
        freeList(listed);
    }
    // Freed after both handles are closed, in the other order: neither list depends on the other or a handle.
    for (Open& o : opens)
        EXPECT_EQ(zelkor_close(o.handle), 0u);
    freeList(opens[1].list);
    freeList(opens[0].list);
}

} // namespace
