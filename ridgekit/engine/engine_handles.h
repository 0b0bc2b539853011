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

#include "interface/handle_table.h"

namespace ridgekit {

// Engine handles carry 3 in the two bits above the capture and enrollment
// tables' kind field (bits 29..30), so those tables never resolve them, and
// a sub-kind in bit 28. Template contexts carry 0 there and 1 in bit 28,
// which no other table issues. Prepared templates and template galleries,
// with 11 bits of generation, carry 0 in bits 28..30 and a sub-kind in bit
// 27 (0 and 1), which no table of 12 or 13 bits of generation issues.
enum class EngineHandleKind : std::uint32_t {
  kPreparedTemplate = 0,
  kTemplateGallery = 1,
  kTemplateContext = 1,
  kGallery = 6,
  kProbe = 7
};

template <class Record, EngineHandleKind Kind, std::uint32_t GenerationBits = 12>
class SharedHandleTable {
 public:
  // Takes a record and returns its handle, or 0 when no slot can be had.
  std::uint32_t Insert(std::shared_ptr<Record> record) noexcept {
    std::lock_guard lock(mutex_);
    return slots_.Insert(std::move(record));
  }

  // The record a handle designates, or null.
  std::shared_ptr<Record> Resolve(std::uint32_t handle) const noexcept {
    std::lock_guard lock(mutex_);
    const std::shared_ptr<Record>* record = slots_.Find(handle);
    return record ? *record : nullptr;
  }

  // Forgets the record a handle designates (it lives on while in use);
  // false when the handle designates none.
  bool Remove(std::uint32_t handle) noexcept {
    std::shared_ptr<Record> released;  // freed outside the lock
    std::lock_guard lock(mutex_);
    released = slots_.Remove(handle);
    return released != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  // 12 bits of generation, so that the kind fills bits 28..30 (11: 27..30).
  HandleSlots<std::shared_ptr<Record>, static_cast<std::uint32_t>(Kind), GenerationBits> slots_;
};

}  // namespace ridgekit
