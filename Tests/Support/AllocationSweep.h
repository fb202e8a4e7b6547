// Sweeping allocation failures through an operation: the operation runs again and again, the
// first allocation failing on the first run, the second on the second, and so on, until a run
// makes fewer allocations than the one meant to fail and so ran clean.
#pragma once

#include <Host/Platform.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>

namespace testsupport {

// The failure of one run of a sweep. The run arms it on its platform where the allocations under
// test begin (after any set-up of its own) and disarms it before checking what it sees.
class AllocationFault {
 public:
  explicit AllocationFault(size_t Nth) : Nth(Nth) {}
  AllocationFault(const AllocationFault &) = delete;
  AllocationFault &operator=(const AllocationFault &) = delete;
  ~AllocationFault() { Disarm(); }

  void Arm(host::Platform &P) {
    Disarm();
    Platform = &P;
    Base = P.AllocationCount();
    P.FailAllocation(Nth);
  }
  void Disarm() {
    if (Platform == nullptr) return;
    WasReached = WasReached || Platform->AllocationCount() - Base >= Nth;
    Platform->FailAllocation(0);
    Platform = nullptr;
  }
  size_t Number() const { return Nth; }
  // Whether the run made the allocation meant to fail.
  bool Reached() const { return WasReached; }

 private:
  size_t Nth;
  host::Platform *Platform = nullptr;
  size_t Base = 0;
  bool WasReached = false;
};

// Calls Run(Fault) for the 1st, 2nd, ... failing allocation until a run does not reach its
// failure, or returns false when Run returns a bool; Limit runs at the most, after which the
// sweep fails.
template <typename RUN>
void SweepAllocations(RUN Run, size_t Limit = 1000) {
  for (size_t Nth = 1; Nth <= Limit; Nth++) {
    SCOPED_TRACE("allocation " + std::to_string(Nth) + " fails");
    AllocationFault Fault(Nth);
    bool GoOn = true;
    if constexpr (std::is_same_v<decltype(Run(Fault)), bool>) {
      GoOn = Run(Fault);
    } else {
      Run(Fault);
    }
    Fault.Disarm();
    if (!GoOn || !Fault.Reached() || ::testing::Test::HasFatalFailure()) return;
  }
  ADD_FAILURE() << "still allocating after " << Limit << " runs";
}

// The common case: until Call succeeds, each failing allocation makes it fail with
// EFI_OUT_OF_RESOURCES and leave no block behind. The sweep ends at the first success, since a
// call that hands out what it found is not repeated.
template <typename CALL>
void SweepCallAllocations(host::Platform &P, CALL Call) {
  SweepAllocations([&](AllocationFault &Fault) {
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
