// A protocol interface followed by a pointer to the device that serves it, so that the static
// EFIAPI entry points can find their device from This.
#pragma once

namespace host {

template <typename Protocol, typename Owner>
struct ProtocolInstance {
  Protocol Interface{};
  Owner *Self = nullptr;
};

template <typename Owner, typename Protocol>
Owner &OwnerOf(const Protocol *This) {
  return *reinterpret_cast<const ProtocolInstance<Protocol, Owner> *>(This)->Self;
}

}  // namespace host
