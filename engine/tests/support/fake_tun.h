#pragma once

// An in-memory TUN device: tests queue packets for the engine to read and
// inspect what it wrote.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/tun_device.h"

namespace pelix::test {

class FakeTun : public TunDevice {
  public:
    explicit FakeTun(TunOptions options) : options_(std::move(options)) {}

    const std::string& Name() const override { return options_.name; }
    Error Start() override { return startError; }

    Result<size_t> Read(uint8_t* buf, size_t cap) override {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_ || !toRead_.empty(); });
        if (closed_) return Error("device closed");
        auto p = std::move(toRead_.front());
        toRead_.pop_front();
        const size_t n = std::min(cap, p.size());
        std::memcpy(buf, p.data(), n);
        return n;
    }

    // Waits for one packet, then takes what else is queued, as a device with a backlog does.
    Result<size_t> ReadBatch(std::span<uint8_t* const> bufs, size_t cap,
                             std::span<size_t> sizes) override {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_ || (!toRead_.empty() && !readersSleep_); });
        if (closed_) return Error("device closed");
        return takeQueued(bufs, cap, sizes);
    }

    bool CanReadWithoutWaiting() const override { return true; }

    Error WaitReadable() override {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_ || (!toRead_.empty() && !readersSleep_); });
        if (closed_) return Error("device closed");
        return {};
    }

    Result<size_t> TryReadBatch(std::span<uint8_t* const> bufs, size_t cap,
                                std::span<size_t> sizes) override {
        std::lock_guard lock(mu_);
        if (closed_) return Error("device closed");
        return takeQueued(bufs, cap, sizes);
    }

    Error Write(const uint8_t* packet, size_t len) override {
        std::lock_guard lock(mu_);
        written_.emplace_back(packet, packet + len);
        // As the system's stack answers some packets (a ping, a TCP ACK) within the write.
        if (answer_) {
            if (auto reply = answer_(written_.back()); !reply.empty()) toRead_.push_back(reply);
        }
        cv_.notify_all();
        return {};
    }

    Error Close() override {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
        return {};
    }

    void Inject(std::vector<uint8_t> packet) {
        std::lock_guard lock(mu_);
        toRead_.push_back(std::move(packet));
        cv_.notify_all();
    }

    // Waits (bounded) for the n-th written packet.
    std::vector<std::vector<uint8_t>> WaitWritten(size_t n, int timeoutMs = 3000) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return written_.size() >= n; });
        return written_;
    }

    bool Closed() {
        std::lock_guard lock(mu_);
        return closed_;
    }

    // While set, a reader waiting for packets is not woken by them: only a reader that looks
    // without waiting finds them.
    void SetReadersSleep(bool sleep) {
        std::lock_guard lock(mu_);
        readersSleep_ = sleep;
        cv_.notify_all();
    }

    // Called with each written packet, under the device's lock; a non-empty result is queued
    // for reading before Write returns.
    using Answer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
    void AnswerWrites(Answer answer) {
        std::lock_guard lock(mu_);
        answer_ = std::move(answer);
    }

    const TunOptions& Options() const { return options_; }
    Error startError;

  private:
    size_t takeQueued(std::span<uint8_t* const> bufs, size_t cap, std::span<size_t> sizes) {
        size_t n = 0;
        while (n < bufs.size() && !toRead_.empty()) {
            auto p = std::move(toRead_.front());
            toRead_.pop_front();
            if (p.size() > cap) continue;
            std::memcpy(bufs[n], p.data(), p.size());
            sizes[n++] = p.size();
        }
        return n;
    }

    TunOptions options_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::vector<uint8_t>> toRead_;
    std::vector<std::vector<uint8_t>> written_;
    bool closed_ = false;
    bool readersSleep_ = false;
    Answer answer_;
};

// The engine's handle on a device the test shares: the engine closes and destroys its handle at
// Stop or Logout while the test can still look at the device afterwards.
class SharedTun : public TunDevice {
  public:
    explicit SharedTun(std::shared_ptr<TunDevice> device) : device_(std::move(device)) {}

    const std::string& Name() const override { return device_->Name(); }
    Error Start() override { return device_->Start(); }
    Result<size_t> Read(uint8_t* buf, size_t cap) override { return device_->Read(buf, cap); }
    Error Write(const uint8_t* packet, size_t len) override { return device_->Write(packet, len); }
    Error Close() override { return device_->Close(); }
    Result<size_t> ReadBatch(std::span<uint8_t* const> bufs, size_t cap,
                             std::span<size_t> sizes) override {
        return device_->ReadBatch(bufs, cap, sizes);
    }
    Error WriteBatch(std::span<const PacketSpan> packets) override {
        return device_->WriteBatch(packets);
    }
    bool CanReadWithoutWaiting() const override { return device_->CanReadWithoutWaiting(); }
    Error WaitReadable() override { return device_->WaitReadable(); }
    Result<size_t> TryReadBatch(std::span<uint8_t* const> bufs, size_t cap,
                                std::span<size_t> sizes) override {
        return device_->TryReadBatch(bufs, cap, sizes);
    }

  private:
    std::shared_ptr<TunDevice> device_;
};

}  // namespace pelix::test
