// Opaque 32-bit handles for records owned by the library.
//
// A handle packs a kind tag, a slot generation and a slot number into a
// positive, non-zero 32-bit value. A handle that was closed, never issued or
// issued for the other kind of record resolves to nothing, so a stale value
// can never reach memory that the library no longer owns.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace ridgekit {

enum class HandleKind : std::uint32_t { kCapture = 1, kEnroll = 2 };

template <class Record, HandleKind Kind>
class HandleTable {
 public:
  // Takes ownership of record and returns its handle, or 0 when no slot can be
  // had (the record is then destroyed).
  std::uint32_t Insert(std::unique_ptr<Record> record) noexcept {
    if (!record) return 0;
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kMaxSlots) return 0;
      try {
        slots_.emplace_back();
        free_.reserve(slots_.size());  // Remove never allocates.
      } catch (const std::bad_alloc&) {
        return 0;
      }
      index = static_cast<std::uint32_t>(slots_.size() - 1);
    }
    Slot& slot = slots_[index];
    slot.generation = (slot.generation + 1) & kGenerationMask;
    if (slot.generation == 0) slot.generation = 1;
    slot.record = std::move(record);
    return Compose(index, slot.generation);
  }

  // The record a handle designates, or nullptr.
  Record* Resolve(std::uint32_t handle) const noexcept {
    const Slot* slot = Find(handle);
    return slot ? slot->record.get() : nullptr;
  }

  // Releases the record a handle designates; false when it designates none.
  bool Remove(std::uint32_t handle) noexcept {
    Slot* slot = const_cast<Slot*>(Find(handle));
    if (!slot) return false;
    slot->record.reset();
    free_.push_back(static_cast<std::uint32_t>(slot - slots_.data()));
    return true;
  }

 private:
  static constexpr std::uint32_t kIndexBits = 16;
  static constexpr std::uint32_t kGenerationBits = 13;
  static constexpr std::uint32_t kMaxSlots = (1u << kIndexBits) - 1;
  static constexpr std::uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
  static constexpr std::uint32_t kKindShift = kIndexBits + kGenerationBits;

  struct Slot {
    std::unique_ptr<Record> record;
    std::uint32_t generation = 0;
  };

  static std::uint32_t Compose(std::uint32_t index, std::uint32_t generation) {
    return (static_cast<std::uint32_t>(Kind) << kKindShift) |
           (generation << kIndexBits) | (index + 1);
  }

  const Slot* Find(std::uint32_t handle) const noexcept {
    if ((handle >> kKindShift) != static_cast<std::uint32_t>(Kind)) return nullptr;
    const std::uint32_t number = handle & ((1u << kIndexBits) - 1);
    if (number == 0 || number > slots_.size()) return nullptr;
    const Slot& slot = slots_[number - 1];
    if (!slot.record) return nullptr;
    if (slot.generation != ((handle >> kIndexBits) & kGenerationMask)) return nullptr;
    return &slot;
  }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

}  // namespace ridgekit
