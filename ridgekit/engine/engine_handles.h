// Handles of the engine's records (galleries, prepared probes): the handle
// table style of the capture and enrollment handles (a kind tag, a slot
// generation and a slot number in a positive 32-bit value, so that a closed,
// never-issued or foreign handle resolves to nothing), made safe for many
// threads: the table is guarded by a mutex, and a resolved record is shared,
// so that closing a handle while another thread still works with its record
// frees the record only when that work is done.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ridgekit {

// Engine handles carry 3 in the two bits above the capture and enrollment
// tables' kind field (bits 29..30), so those tables never resolve them, and
// a sub-kind in bit 28.
enum class EngineHandleKind : std::uint32_t { kGallery = 6, kProbe = 7 };

template <class Record, EngineHandleKind Kind>
class SharedHandleTable {
 public:
  // Takes a record and returns its handle, or 0 when no slot can be had.
  std::uint32_t Insert(std::shared_ptr<Record> record) noexcept {
    if (!record) return 0;
    std::lock_guard lock(mutex_);
    std::uint32_t index;
    try {
      if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
      } else {
        if (slots_.size() >= kMaxSlots) return 0;
        slots_.emplace_back();
        free_.reserve(slots_.size());  // Remove never allocates.
        index = static_cast<std::uint32_t>(slots_.size() - 1);
      }
    } catch (...) {
      return 0;
    }
    Slot& slot = slots_[index];
    slot.generation = (slot.generation + 1) & kGenerationMask;
    if (slot.generation == 0) slot.generation = 1;
    slot.record = std::move(record);
    return (static_cast<std::uint32_t>(Kind) << kKindShift) | (slot.generation << kIndexBits) |
           (index + 1);
  }

  // The record a handle designates, or null.
  std::shared_ptr<Record> Resolve(std::uint32_t handle) const noexcept {
    std::lock_guard lock(mutex_);
    const Slot* slot = Find(handle);
    return slot ? slot->record : nullptr;
  }

  // Forgets the record a handle designates (it lives on while in use);
  // false when the handle designates none.
  bool Remove(std::uint32_t handle) noexcept {
    std::shared_ptr<Record> released;  // freed outside the lock
    std::lock_guard lock(mutex_);
    Slot* slot = const_cast<Slot*>(Find(handle));
    if (!slot) return false;
    released = std::move(slot->record);
    free_.push_back(static_cast<std::uint32_t>(slot - slots_.data()));
    return true;
  }

 private:
  static constexpr std::uint32_t kIndexBits = 16;
  static constexpr std::uint32_t kGenerationBits = 12;
  static constexpr std::uint32_t kMaxSlots = (1u << kIndexBits) - 1;
  static constexpr std::uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
  static constexpr std::uint32_t kKindShift = kIndexBits + kGenerationBits;

  struct Slot {
    std::shared_ptr<Record> record;
    std::uint32_t generation = 0;
  };

  const Slot* Find(std::uint32_t handle) const noexcept {
    if ((handle >> kKindShift) != static_cast<std::uint32_t>(Kind)) return nullptr;
    const std::uint32_t number = handle & ((1u << kIndexBits) - 1);
    if (number == 0 || number > slots_.size()) return nullptr;
    const Slot& slot = slots_[number - 1];
    if (!slot.record) return nullptr;
    if (slot.generation != ((handle >> kIndexBits) & kGenerationMask)) return nullptr;
    return &slot;
  }

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

}  // namespace ridgekit
