// Sweeping failures through an operation: the operation runs again and again, the first
// allocation (or call of a platform service) failing on the first run, the second on the second,
// and so on, until a run makes fewer such calls than the one meant to fail and so ran clean.
#pragma once

#include <Host/Platform.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>

namespace testsupport {

// The failure of one run of a sweep: the Nth allocation, or the Nth call of one platform service.
// The run arms it on its platform where the calls under test begin (after any set-up of its own)
// and disarms it before checking what it sees.
class InjectedFault {
 public:
  explicit InjectedFault(size_t Nth, std::optional<host::Service> Service = std::nullopt)
      : Nth(Nth), Service(Service) {}
  InjectedFault(const InjectedFault &) = delete;
  InjectedFault &operator=(const InjectedFault &) = delete;
  ~InjectedFault() { Disarm(); }

  void Arm(host::Platform &P) {
    Disarm();
    Platform = &P;
    Base = Calls();
    Service ? P.FailService(*Service, Nth) : P.FailAllocation(Nth);
  }
  void Disarm() {
    if (Platform == nullptr) return;
    WasReached = WasReached || Calls() - Base >= Nth;
    Service ? Platform->FailService(*Service, 0) : Platform->FailAllocation(0);
    Platform = nullptr;
  }
  size_t Number() const { return Nth; }
  // Whether the run made the call meant to fail.
  bool Reached() const { return WasReached; }

 private:
  size_t Calls() const { return Service ? Platform->ServiceCalls(*Service) : Platform->AllocationCount(); }

  size_t Nth;
  std::optional<host::Service> Service;
  host::Platform *Platform = nullptr;
  size_t Base = 0;
  bool WasReached = false;
};

// Calls Run(Fault) for the 1st, 2nd, ... failing call until a run does not reach its failure, or
// returns false when Run returns a bool; Limit runs at the most, after which the sweep fails.
// Allocations fail unless a Service is named.
template <typename RUN>
void SweepFaults(std::optional<host::Service> Service, RUN Run, size_t Limit = 1000) {
  std::string What = Service ? std::string(host::ServiceName(*Service)) + " call " : "allocation ";
  for (size_t Nth = 1; Nth <= Limit; Nth++) {
    SCOPED_TRACE(What + std::to_string(Nth) + " fails");
    InjectedFault Fault(Nth, Service);
    bool GoOn = true;
    if constexpr (std::is_same_v<decltype(Run(Fault)), bool>) {
      GoOn = Run(Fault);
    } else {
      Run(Fault);
    }
    Fault.Disarm();
    if (!GoOn || !Fault.Reached() || ::testing::Test::HasFatalFailure()) return;
  }
  ADD_FAILURE() << What << "still reached after " << Limit << " runs";
}

template <typename RUN>
void SweepAllocations(RUN Run, size_t Limit = 1000) {
  SweepFaults(std::nullopt, Run, Limit);
}

// The common case: until Call succeeds, each failing allocation makes it fail with
// EFI_OUT_OF_RESOURCES and leave no block behind. The sweep ends at the first success, since a
// call that hands out what it found is not repeated.
template <typename CALL>
void SweepCallAllocations(host::Platform &P, CALL Call) {
  SweepAllocations([&](InjectedFault &Fault) {
    size_t Before = P.LiveBlocks().size();
    Fault.Arm(P);
    EFI_STATUS Status = Call();
    Fault.Disarm();
    if (Status == EFI_SUCCESS) return false;
    EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(P.LiveBlocks().size(), Before);
    EXPECT_TRUE(Fault.Reached()) << "a failure with every allocation granted";
    return true;
  });
}

}  // namespace testsupport
