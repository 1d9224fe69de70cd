// The local relay the browsers use as their HTTP proxy: a listener on LocalPort whose every
// accepted connection has its own thread (the one that accepted it, see ConnectionThreads),
// which forwards one request to the current upstream proxy and relays both directions until
// both end (RelayConnection). Connections are refused at accept when the process runs short
// of descriptors (DescriptorBudget).
//
// Start, SetUpstream, Stop and IsRunning are called from one thread (the controller's).
// Every Start is a run of its own: its socket, stop flag and accepting threads, so the end of
// a stopped run never touches the socket of the next. Connections accepted before a Stop are
// not interrupted, except in their upstream lookup or connect; they end when their peers close.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "relay/UpstreamProxy.h"

namespace cl::relay {

class LocalProxyRelay {
  public:
    LocalProxyRelay();
    ~LocalProxyRelay();
    LocalProxyRelay(const LocalProxyRelay&) = delete;
    LocalProxyRelay& operator=(const LocalProxyRelay&) = delete;

    // Listens on 127.0.0.1:localPort (every interface when AllowLanClients is 1) and forwards
    // to upstreamHost:upstreamPort. False, with IsRunning false, when the port cannot be
    // bound or listened on (lastError() tells why) or the listener thread cannot start.
    // A run still going is stopped first. localPort 0 takes a free port; localPort() names it.
    bool Start(std::uint16_t localPort, const std::string& upstreamHost, int upstreamPort);
    // The same with a proxy of any kind, its password given by the caller.
    bool Start(std::uint16_t localPort, const ProxyAddress& upstream);
    // Later connections use the new proxy; those already connected keep theirs. Always true.
    bool SetUpstream(const std::string& upstreamHost, int upstreamPort);
    bool SetUpstream(const ProxyAddress& upstream);
    // Closes the listening socket; no thread of the run accepts once it returns.
    void Stop();
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }

    std::uint16_t localPort() const { return localPort_; }
    int lastError() const { return lastError_; }
    // Connections being served in this process (tests wait for them to end).
    static int ActiveConnections();
    // Connection threads waiting for the next connection (at most a small bound).
    static int ParkedThreads();

  private:
    struct Run;
    std::shared_ptr<UpstreamProxy> upstream_;
    std::unique_ptr<Run> run_;
    std::atomic<bool> running_{false};
    std::uint16_t localPort_ = 0;
    int lastError_ = 0;
};

}  // namespace cl::relay
