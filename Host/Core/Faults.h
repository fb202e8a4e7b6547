// Fault injection on the services a driver calls: each service counts its calls since power-on
// and can be made to answer an error at its Nth call from now, once.
#pragma once

#include <Host/Platform.h>

#include <array>

namespace host {

class Faults {
 public:
  // Status EFI_SUCCESS: the failing call answers its own Usual status (see Hit).
  void Fail(Service S, size_t Nth, EFI_STATUS Status);
  // EFI_SUCCESS when the call goes ahead, else the status it answers instead: the one armed,
  // or Usual, the failure that this entry point gives when it cannot serve.
  EFI_STATUS Hit(Service S, EFI_STATUS Usual = EFI_OUT_OF_RESOURCES);
  size_t Calls(Service S) const { return Points[Index(S)].Calls; }
  // Power-on: the counts start again; an armed failure still counts from when it was armed.
  void Reset();

 private:
  struct Point {
    size_t Calls = 0;
    size_t FailAt = 0;
    EFI_STATUS Status = EFI_SUCCESS;
  };
  static size_t Index(Service S) { return static_cast<size_t>(S); }
  std::array<Point, kServiceCount> Points;
};

}  // namespace host
