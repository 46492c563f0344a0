/*
 * Checks how a fragment message is decoded and how two halves with the same ID are joined into one
 * packet. The helpers build datagrams byte by byte, and each scenario feeds them in turn to one
 * FragmentManager whose clock the test sets. Every step states what the call must return: nothing
 * while a half waits or is dropped, or the joined bytes.
 */
#include "tunnel/fragment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelix {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFragmentType = 34;

Bytes filled(size_t n, uint8_t byte) {
    return Bytes(n, byte);
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A fragment datagram whose data is `len` copies of `fill`.
Bytes fragment(uint32_t id, bool eop, size_t len, uint8_t fill, uint32_t offset = 0) {
    // Bit 0 marks the end half, the offset starts at bit 2 and the length at bit 15. An end half
    // of 4 bytes gives 1 | 4 << 15 = 0x20001.
    const uint32_t control = uint32_t{eop} | offset << 2 | static_cast<uint32_t>(len) << 15;
    Bytes m = {kFragmentType, 0, 0, 1, 0, 0, 0, 2};
    // The ID goes out with its highest byte first but the control word with its lowest first, so
    // 0x20001 becomes 01 00 02 00.
    for (int shift : {24, 16, 8, 0}) m.push_back(static_cast<uint8_t>(id >> shift));
    for (int shift : {0, 8, 16, 24}) m.push_back(static_cast<uint8_t>(control >> shift));
    return m + filled(len, fill);
}

Bytes truncated(Bytes m, size_t size) {
    m.resize(size);
    return m;
}

TEST(NewIPFragTest, DecodesIdAndControlWord) {
    struct Case {
        std::string name;
        Bytes idAndControl;  // bytes 8..15
        int32_t id, eop, offset, length;
    };
    // In the last row the control word is 0xFFFFFFFE. Bit 1 and the bits above 25 are ignored,
    // which leaves 13 bits of offset (0x1FFF) and 11 bits of length (2047).
    const std::vector<Case> cases = {
        {"EndOfPacketLengthFour", {0, 0, 0, 7, 0x01, 0x00, 0x02, 0x00}, 7, 1, 0, 4},
        {"OffsetAndLengthOfOneEach", {0, 0, 1, 2, 0x04, 0x80, 0x00, 0x00}, 258, 0, 1, 1},
        {"UnusedBitsIgnoredAndIdSigned",
         {0x80, 0, 0, 7, 0xFE, 0xFF, 0xFF, 0xFF},
         INT32_MIN + 7,
         0,
         0x1FFF,
         2047},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data;
        // Counting bytes make a shifted or shortened copy visible.
        for (int i = 0; i < c.length; ++i) data.push_back(static_cast<uint8_t>(i));
        const Bytes message = Bytes{kFragmentType, 0, 0, 0, 0, 0, 0, 0} + c.idAndControl + data;

        const auto frag = NewIPFrag(message, 1234);

        ASSERT_TRUE(frag);
        EXPECT_EQ(frag->ID, c.id);
        EXPECT_EQ(frag->EOP, c.eop);
        EXPECT_EQ(frag->Offset, c.offset);
        EXPECT_EQ(frag->Length, c.length);
        EXPECT_EQ(frag->Data, data);
        EXPECT_EQ(frag->InsertTime, 1234);
    }
}

// Fragments fed to one manager at given times, and what each call must return.
struct Step {
    int64_t atMs;
    Bytes message;
    std::optional<Bytes> expected;
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

const Bytes kA = fragment(7, false, 500, 'a');
const Bytes kB = fragment(7, true, 300, 'b');
const Bytes kAB = filled(500, 'a') + filled(300, 'b');

// Slots 0..7 hold IDs 1..8 taken at 0, 10, .., 70 ms; a ninth half must wait for one to go stale.
std::vector<Step> fullSlots() {
    std::vector<Step> steps;
    for (uint32_t id = 1; id <= 8; ++id) {
        // Each half carries its own ID as its data, so a joined packet shows which stored half it
        // came from.
        steps.push_back({(id - 1) * 10, fragment(id, false, 1, id), std::nullopt});
    }
    // At 105 ms slot 0 is 105 ms old and is taken, while slot 1, filled at 10 ms, is only 95 and
    // stays. That is why ID 2 can still be completed at 107.
    const std::vector<Step> rest = {
        {80, fragment(9, false, 1, 9), std::nullopt},
        {81, fragment(9, true, 1, 9), std::nullopt},  // its half was dropped, and so is this one
        {100, fragment(11, false, 1, 11), std::nullopt},  // slot 0 is exactly 100 ms old: kept
        {105, fragment(10, false, 1, 10), std::nullopt},  // slot 0 is now stale: taken
        {106, fragment(10, true, 2, 20), Bytes{10, 20, 20}},
        {107, fragment(2, true, 1, 22), Bytes{2, 22}},  // slot 1 was left alone
    };
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

// Two halves of one ID always complete a packet, whatever their flags. The end half goes last;
// with equal flags, a later end half is appended and a later data half is put in front. A partner
// may be up to 100 ms old.
const std::vector<Scenario> kScenarios = {
    {"DataHalfThenEndHalf", {{0, kA, std::nullopt}, {20, kB, kAB}}},
    {"EndHalfThenDataHalf", {{0, kB, std::nullopt}, {20, kA, kAB}}},
    {"TwoEndHalvesPutTheLaterLast",
     {{0, fragment(3, true, 3, 'x'), std::nullopt}, {5, fragment(3, true, 2, 'y'), text("xxxyy")}}},
    {"TwoDataHalvesPutTheLaterFirst",
     {{0, fragment(3, false, 3, 'x'), std::nullopt},
      {5, fragment(3, false, 2, 'y'), text("yyxxx")}}},
    {"PartnerAtExactly100msJoins", {{0, kA, std::nullopt}, {100, kB, kAB}}},
    {"StalePartnerDropsBothHalves",
     {{0, kA, std::nullopt},
      {150, kB, std::nullopt},
      {151, fragment(7, false, 2, 'c'), std::nullopt},
      {152, fragment(7, true, 1, 'd'), text("ccd")}}},
    {"CompletedIdStartsANewPacket",
     {{0, kA, std::nullopt},
      {20, kB, kAB},
      {30, fragment(7, true, 2, 'z'), std::nullopt},
      {40, fragment(7, false, 1, 'w'), text("wzz")}}},
    {"MalformedMessagesAreNotStored",
     {{0, truncated(fragment(9, false, 10, 'm'), 20), std::nullopt},
      {1, truncated(fragment(9, false, 0, 'm'), 15), std::nullopt},
      {2, fragment(9, true, 2, 'e'), std::nullopt},
      {3, fragment(9, false, 1, 's'), text("see")}}},
    {"BytesPastTheLengthAreIgnored",
     {{0, fragment(5, false, 2, 'a') + filled(6, 'j'), std::nullopt},
      {1, fragment(5, true, 1, 'b'), text("aab")}}},
    {"EmptyHalfIsValid",
     {{0, fragment(4, false, 0, 0), std::nullopt}, {1, fragment(4, true, 1, 'z'), text("z")}}},
    {"NinthHalfWaitsForAStaleSlot", fullSlots()},
};

class FragmentManagerTest : public testing::TestWithParam<Scenario> {
  protected:
    static constexpr int64_t kStart = 1'700'000'000'000;
    // Declared before the manager, whose clock reads it through the captured fixture.
    int64_t nowMs = kStart;
    FragmentManager manager{[this] { return nowMs; }};
};

TEST_P(FragmentManagerTest, ReturnsJoinedPacketsOnly) {
    const auto& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        // The clock moves only here, so a step's age limits do not depend on how fast the test
        // runs.
        nowMs = kStart + steps[i].atMs;
        EXPECT_EQ(manager.HandleIPFrag(steps[i].message), steps[i].expected);
    }
}

// The scenario names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, FragmentManagerTest, testing::ValuesIn(kScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pelix
