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
#include <utility>
#include <vector>

namespace ridgekit {

// The slots behind a kind of handle: Pointer owns a record (a unique_ptr or
// a shared_ptr); the kind tag sits above generationBits bits of generation
// and 16 bits of slot number. Not guarded: the caller serialises.
template <class Pointer, std::uint32_t KindTag, std::uint32_t GenerationBits>
class HandleSlots {
 public:
  // Takes a record and returns its handle, or 0 when no slot can be had (the
  // record is then released).
  std::uint32_t Insert(Pointer record) noexcept {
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
      } catch (...) {
        return 0;
      }
      index = static_cast<std::uint32_t>(slots_.size() - 1);
    }
    Slot& slot = slots_[index];
    slot.generation = (slot.generation + 1) & kGenerationMask;
    if (slot.generation == 0) slot.generation = 1;
    slot.record = std::move(record);
    return (KindTag << kKindShift) | (slot.generation << kIndexBits) | (index + 1);
  }

  // The record a handle designates, or nullptr.
  const Pointer* Find(std::uint32_t handle) const noexcept {
    const Slot* slot = SlotOf(handle);
    return slot ? &slot->record : nullptr;
  }

  // Takes the record a handle designates out of its slot; empty when the
  // handle designates none.
  Pointer Remove(std::uint32_t handle) noexcept {
    Slot* slot = const_cast<Slot*>(SlotOf(handle));
    if (!slot) return Pointer();
    free_.push_back(static_cast<std::uint32_t>(slot - slots_.data()));
    return std::move(slot->record);
  }

 private:
  static constexpr std::uint32_t kIndexBits = 16;
  static constexpr std::uint32_t kMaxSlots = (1u << kIndexBits) - 1;
  static constexpr std::uint32_t kGenerationMask = (1u << GenerationBits) - 1;
  static constexpr std::uint32_t kKindShift = kIndexBits + GenerationBits;

  struct Slot {
    Pointer record;
    std::uint32_t generation = 0;
  };

  const Slot* SlotOf(std::uint32_t handle) const noexcept {
    if ((handle >> kKindShift) != KindTag) return nullptr;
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

enum class HandleKind : std::uint32_t { kCapture = 1, kEnroll = 2 };

// Capture and enrollment handles: the kind in bits 29..30, 13 bits of
// generation. Used from one thread at a time, as the exports are.
template <class Record, HandleKind Kind>
class HandleTable {
 public:
  // Takes ownership of record and returns its handle, or 0 when no slot can be
  // had (the record is then destroyed).
  std::uint32_t Insert(std::unique_ptr<Record> record) noexcept {
    return slots_.Insert(std::move(record));
  }

  // The record a handle designates, or nullptr.
  Record* Resolve(std::uint32_t handle) const noexcept {
    const std::unique_ptr<Record>* record = slots_.Find(handle);
    return record ? record->get() : nullptr;
  }

  // Releases the record a handle designates; false when it designates none.
  bool Remove(std::uint32_t handle) noexcept { return slots_.Remove(handle) != nullptr; }

 private:
  HandleSlots<std::unique_ptr<Record>, static_cast<std::uint32_t>(Kind), 13> slots_;
};

}  // namespace ridgekit
