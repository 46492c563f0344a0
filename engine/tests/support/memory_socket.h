#pragma once

// An in-memory datagram socket: tests hand it datagrams to receive, read what was sent, and may
// make a send fail. Keeps the socket contract (whole datagrams, Close wakes every waiter).

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/error_texts.h"
#include "tunnel/datagram_socket.h"

namespace pelix::test {

class MemorySocket final : public DatagramSocket {
  public:
    struct Datagram {
        std::vector<uint8_t> bytes;
        Endpoint peer;  // where it went, or where it came from
    };

    explicit MemorySocket(Endpoint local = {}) : local_(local) {}

    // Told of each datagram sent, outside the socket's lock: a test's peer may answer from it.
    // Set before the socket is used.
    std::function<void(const Datagram&)> onSend;

    // Queues a datagram for the receiver.
    void Deliver(std::vector<uint8_t> bytes, const Endpoint& from) {
        std::lock_guard lock(mu_);
        incoming_.push_back({std::move(bytes), from});
        cv_.notify_all();
    }

    // The first send of a datagram that `which` picks fails with "write udp: refused";
    // later ones go out.
    void RefuseOnce(std::function<bool(std::span<const uint8_t>)> which) {
        std::lock_guard lock(mu_);
        refuse_ = std::move(which);
    }

    // Waits (bounded) until `count` datagrams went out; returns all that did.
    std::vector<Datagram> WaitSent(size_t count, int timeoutMs = 3000) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return sent_.size() >= count; });
        return sent_;
    }

    // Waits (bounded) until the receiver has taken every queued datagram and waits in the
    // socket again, so it has dealt with all of them; false when the time ran out.
    bool WaitIdle(int timeoutMs = 3000) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return incoming_.empty() && receiverWaiting_; });
    }

    Endpoint LocalEndpoint() const override { return local_; }

    using DatagramSocket::SendTo;
    Error SendTo(std::initializer_list<std::span<const uint8_t>> parts,
                 const Endpoint& to) override {
        std::vector<uint8_t> joined;
        for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
        return send({std::move(joined), to});
    }

    Sent SendBatch(std::span<const std::span<const uint8_t>> datagrams,
                   const Endpoint& to) override {
        Sent sent;
        for (const auto& d : datagrams) {
            sent.error = send({{d.begin(), d.end()}, to});
            if (sent.error) break;
            ++sent.count;
        }
        return sent;
    }

    Received RecvFrom(uint8_t* buf, size_t cap, Deadline deadline) override {
        std::unique_lock lock(mu_);
        Received r;
        for (;;) {
            if (!waitForIncoming(lock, deadline)) {
                r.closed = closed_;
                r.error = Error(closed_ ? texts::kSocketClosed : "i/o timeout");
                return r;
            }
            Datagram d = std::move(incoming_.front());
            incoming_.pop_front();
            if (d.bytes.size() > cap) continue;
            std::copy(d.bytes.begin(), d.bytes.end(), buf);  // an empty datagram has no data()
            r.len = d.bytes.size();
            r.from = d.peer;
            return r;
        }
    }

    Received RecvBatch(DatagramBatch& batch) override {
        auto* held = dynamic_cast<HeldDatagrams*>(batch.storage());
        if (!held) {
            auto made = std::make_unique<HeldDatagrams>();
            held = made.get();
            batch.setStorage(std::move(made));
        }
        std::unique_lock lock(mu_);
        Received r;
        batch.clear();
        while (batch.size() == 0) {
            if (!waitForIncoming(lock, std::nullopt)) {
                r.closed = true;
                r.error = Error(texts::kSocketClosed);
                return r;
            }
            // The batch points into `held`, which must not move while it fills.
            held->datagrams.clear();
            held->datagrams.reserve(batch.capacity());
            while (!incoming_.empty() && held->datagrams.size() < batch.capacity()) {
                held->datagrams.push_back(std::move(incoming_.front()));
                incoming_.pop_front();
                auto& d = held->datagrams.back();
                if (d.bytes.size() <= batch.maxDatagram()) {
                    batch.add(d.bytes.data(), d.bytes.size(), d.peer);
                }
            }
        }
        r.len = batch.size();
        return r;
    }

    void Close() override {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }

  private:
    struct HeldDatagrams final : DatagramBatch::Storage {
        std::vector<Datagram> datagrams;
    };

    // False once closed or past the deadline.
    bool waitForIncoming(std::unique_lock<std::mutex>& lock, Deadline deadline) {
        const auto ready = [&] { return closed_ || !incoming_.empty(); };
        receiverWaiting_ = true;
        cv_.notify_all();
        if (deadline) {
            cv_.wait_until(lock, *deadline, ready);
        } else {
            cv_.wait(lock, ready);
        }
        receiverWaiting_ = false;
        return !closed_ && !incoming_.empty();
    }

    Error send(Datagram d) {
        {
            std::lock_guard lock(mu_);
            if (closed_) return Error(texts::kSocketClosed);
            if (refuse_ && refuse_(d.bytes)) {
                refuse_ = nullptr;
                return Error("write udp: refused");
            }
            sent_.push_back(d);
            cv_.notify_all();
        }
        if (onSend) onSend(d);
        return {};
    }

    Endpoint local_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Datagram> incoming_;
    std::vector<Datagram> sent_;
    std::function<bool(std::span<const uint8_t>)> refuse_;
    bool closed_ = false;
    bool receiverWaiting_ = false;
};

}  // namespace pelix::test
