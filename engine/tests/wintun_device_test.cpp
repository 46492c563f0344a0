// The Wintun adapter's device against a stand-in driver library (support/fake_wintun.cpp): the
// library's loading and its errors, adapter names, and reading, writing and closing. Its
// configuration through the IP Helper API needs a real adapter and is not run here.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "platform/tun_device_windows.h"
#include "platform/wintun_api_windows.h"
#include "support/fake_wintun.h"

namespace pelix {
namespace {

// A file beside this test program, where the build puts the fake libraries.
std::wstring besideProgram(const wchar_t* file) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + file;
}

template <class Fn>
Fn hook(const char* name) {
    HMODULE fake = GetModuleHandleW(besideProgram(L"fake_wintun.dll").c_str());
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(fake, name)));
}

TEST(WintunLibrary, LoadingTellsWhatIsMissing) {
    struct Case {
        const char* what;
        Result<WintunApi> loaded;
        const char* expected;  // in the error; null: loads
    };
    const Case cases[] = {
        {"no library", LoadWintunFrom(L"wintun.dll"), "wintun.dll"},
        {"a function missing", LoadWintunFrom(besideProgram(L"fake_wintun_without_send.dll")),
         "has no function WintunSendPacket"},
        {"whole", LoadWintunFrom(besideProgram(L"fake_wintun.dll")), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.expected) {
            EXPECT_TRUE(c.loaded.ok()) << c.loaded.error.text();
            continue;
        }
        ASSERT_FALSE(c.loaded.ok());
        EXPECT_NE(c.loaded.error.text().find(c.expected), std::string::npos)
            << c.loaded.error.text();
    }
}

// Where the driver's library is not installed, opening the adapter fails with a text that says
// which file is missing, and nothing else of the engine needs it.
TEST(WintunLibrary, AdapterWithoutTheLibraryNamesIt) {
    TunOptions options;
    options.name = "nerova0";
    auto device = CreateTunDevice(options);
    ASSERT_FALSE(device.ok());
    EXPECT_NE(device.error.text().find("wintun.dll"), std::string::npos) << device.error.text();
}

class WintunDeviceTest : public testing::Test {
  protected:
    void SetUp() override {
        auto api = LoadWintunFrom(besideProgram(L"fake_wintun.dll"));
        ASSERT_TRUE(api.ok()) << api.error.text();
        api_ = api.value;
        hook<FakeWintunResetFn>("FakeWintunReset")();
    }
    void TearDown() override {
        if (HasFatalFailure()) return;  // the fake did not load
        EXPECT_EQ(hook<FakeWintunMisusesFn>("FakeWintunMisuses")(), 0)
            << "the driver was called on a closed adapter or ended session";
    }

    std::unique_ptr<TunDevice> open(const std::string& name = "nerova0") {
        TunOptions options;
        options.name = name;
        auto device = CreateWintunDevice(api_, options);
        EXPECT_TRUE(device.ok()) << device.error.text();
        return std::move(device.value);
    }

    static void queue(const std::vector<uint8_t>& packet) {
        hook<FakeWintunQueueFn>("FakeWintunQueue")(packet.data(),
                                                   static_cast<DWORD>(packet.size()));
    }
    static std::vector<uint8_t> sent(int i) {
        std::vector<uint8_t> out(2048);
        out.resize(hook<FakeWintunSentFn>("FakeWintunSent")(i, out.data(), 2048));
        return out;
    }
    static int stillOpen() { return hook<FakeWintunOpenFn>("FakeWintunOpen")(); }

    WintunApi api_{};
};

TEST_F(WintunDeviceTest, NamesTheSystemWouldRefuseOrThatAreTaken) {
    struct Case {
        std::string name;
        const char* expected;
    };
    const Case cases[] = {
        {"", "bad tun name"},
        {std::string(128, 'n'), "bad tun name"},
        {"nerova0", "is taken by another adapter"},  // opened below
    };
    auto first = open("nerova0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunOptions options;
        options.name = c.name;
        auto device = CreateWintunDevice(api_, options);
        ASSERT_FALSE(device.ok());
        EXPECT_NE(device.error.text().find(c.expected), std::string::npos)
            << device.error.text();
    }
}

TEST_F(WintunDeviceTest, ReadBatchTakesWhatIsQueuedAndCutsLongPackets) {
    auto device = open();
    queue({1, 2, 3});
    queue(std::vector<uint8_t>(100, 7));  // longer than the buffers below
    queue({9});

    std::array<std::array<uint8_t, 64>, 8> storage{};
    std::array<uint8_t*, 8> bufs;
    for (size_t i = 0; i < bufs.size(); ++i) bufs[i] = storage[i].data();
    std::array<size_t, 8> sizes{};
    auto n = device->ReadBatch(bufs, 64, sizes);
    ASSERT_TRUE(n.ok()) << n.error.text();
    ASSERT_EQ(n.value, 3u);
    EXPECT_EQ(std::vector<uint8_t>(bufs[0], bufs[0] + sizes[0]), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(sizes[1], 64u);
    EXPECT_EQ(bufs[1][63], 7);
    EXPECT_EQ(std::vector<uint8_t>(bufs[2], bufs[2] + sizes[2]), (std::vector<uint8_t>{9}));
}

// Read waits for a packet; Close from another thread wakes a waiting reader, and the session
// and adapter are gone only once it has left.
TEST_F(WintunDeviceTest, ReadWaitsForAPacketAndCloseWakesIt) {
    auto device = open();
    std::array<uint8_t, 64> buf{};
    std::thread producer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue({4, 5});
    });
    auto got = device->Read(buf.data(), buf.size());
    producer.join();
    ASSERT_TRUE(got.ok()) << got.error.text();
    EXPECT_EQ(got.value, 2u);

    Result<size_t> woken;
    std::thread reader([&] { woken = device->Read(buf.data(), buf.size()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it wait
    EXPECT_FALSE(device->Close());
    reader.join();
    ASSERT_FALSE(woken.ok());
    EXPECT_EQ(woken.error.text(), "tun device closed");
    EXPECT_EQ(stillOpen(), 0);

    EXPECT_FALSE(device->Read(buf.data(), buf.size()).ok());
    EXPECT_FALSE(device->Close()) << "a second Close is harmless";
}

TEST_F(WintunDeviceTest, WritesReachTheDriverInOrderAndAFullRingLosesOne) {
    auto device = open();
    const std::vector<uint8_t> a{0x45, 1}, b{0x45, 2}, c{0x45, 3};
    EXPECT_FALSE(device->Write(a.data(), a.size()));
    hook<FakeWintunFailSendsFn>("FakeWintunFailSends")(ERROR_BUFFER_OVERFLOW);
    const Error full = device->Write(b.data(), b.size());
    ASSERT_TRUE(full);
    EXPECT_NE(full.text().find("ring full"), std::string::npos) << full.text();
    hook<FakeWintunFailSendsFn>("FakeWintunFailSends")(0);
    EXPECT_FALSE(device->Write(c.data(), c.size()));
    EXPECT_EQ(sent(0), a);
    EXPECT_EQ(sent(1), c);

    device->Close();
    EXPECT_EQ(device->Write(a.data(), a.size()).text(), "tun device closed");
    EXPECT_TRUE(sent(2).empty());
}

// The driver ends the session when the adapter is removed from outside; the reader says so.
TEST_F(WintunDeviceTest, ReadOnARemovedAdapterSaysItIsGone) {
    auto device = open("nerova3");
    hook<FakeWintunFailReadsFn>("FakeWintunFailReads")(ERROR_HANDLE_EOF);
    std::array<uint8_t, 64> buf{};
    auto got = device->Read(buf.data(), buf.size());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error.text(), "adapter nerova3 is gone");
}

}  // namespace
}  // namespace pelix
