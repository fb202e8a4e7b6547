// Fault injection on the services a driver calls: each service counts its calls since power-on
// and can be made to answer an error at its Nth call from now, once.
#pragma once

#include <Host/Platform.h>

#include <array>

namespace host {

class Faults {
 public:
  void Fail(Service S, size_t Nth, EFI_STATUS Status);
  // EFI_SUCCESS when the call goes ahead, else the status the service answers instead.
  EFI_STATUS Hit(Service S);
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
