// The entries of a gallery, each under a caller's 64-bit key, and the locks
// that let searches and changes run on any threads: what the code gallery
// and the template gallery share, whatever their entries hold.
//
// Order. Entries keep the order in which their keys were first stored
// (gallery order); removing an entry leaves the others in order, and
// storing under a key already present replaces that entry in place.
//
// Threads. Readers (searches, the size) run at the same time as one
// another; StoreMany and Remove wait until the running readers have
// finished (a reader-writer lock), so a reader sees the entries wholly
// before or wholly after a change. A waiting change goes first: readers
// that start while it waits wait for it (a turnstile before the lock), so
// a stream of searches cannot starve it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace ridgekit {

template <class Payload>
class KeyedEntries {
 public:
  struct Entry {
    std::uint64_t key;
    Payload payload;
  };

  // Stores payloads[i] under keys[i] for i = 0 .. count - 1, one after
  // another (a key given twice: the later payload, in the first one's
  // place), under the writer lock: all of them or none (false: out of
  // memory, nothing changed). The payloads are moved from.
  bool StoreMany(std::size_t count, const std::uint64_t* keys, Payload* payloads) {
    std::lock_guard turn(turnstile_);
    std::unique_lock lock(mutex_);
    const std::size_t before = entries_.size();
    // First everything that may fail: each key not yet held gets its place
    // in the key index, in the order of its first appearance, and entries_
    // room for the new entries. On failure the keys put in are taken out.
    std::size_t fresh = 0;
    std::size_t listed = 0;  // keys[0 .. listed) have been looked up or put in
    try {
      // Room in the index at once for a batch at least as large as the
      // gallery (the index grows by itself for smaller ones: reserving a
      // little more for each of many small batches would rehash it each
      // time).
      if (count >= index_.size()) index_.reserve(index_.size() + count);
      for (; listed < count; ++listed)
        if (index_.try_emplace(keys[listed], before + fresh).second) ++fresh;
      // Grown as push_back grows it, so that many small batches cost no more
      // than the same single stores.
      if (before + fresh > entries_.capacity())
        entries_.reserve(std::max(before + fresh, 2 * entries_.capacity()));
    } catch (...) {
      for (std::size_t i = 0; i < listed; ++i) {
        const auto found = index_.find(keys[i]);
        if (found != index_.end() && found->second >= before) index_.erase(found);
      }
      return false;
    }
    // Then what cannot fail: a key seen for the first time takes the next
    // place at the end (its place is entries_.size() by construction); any
    // other replaces the payload in its place.
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t place = index_.find(keys[i])->second;
      if (place < entries_.size())
        entries_[place].payload = std::move(payloads[i]);
      else
        entries_.push_back({keys[i], std::move(payloads[i])});
    }
    return true;
  }

  // false when no entry has key.
  bool Remove(std::uint64_t key) {
    std::lock_guard turn(turnstile_);
    std::unique_lock lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return false;
    const std::size_t place = found->second;
    index_.erase(found);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(place));
    for (std::size_t i = place; i < entries_.size(); ++i) index_[entries_[i].key] = i;
    return true;
  }

  // When more than limit entries are held: runs change(payload) on every
  // payload under the writer lock, and returns true. (A gallery changes how
  // it holds its entries when it grows past a size; change must not fail.)
  template <class Change>
  bool ChangeAllWhenMoreThan(std::size_t limit, const Change& change) {
    std::lock_guard turn(turnstile_);
    std::unique_lock lock(mutex_);
    if (entries_.size() <= limit) return false;
    for (Entry& entry : entries_) change(entry.payload);
    return true;
  }

  // Runs read(entries) as a reader and returns what it returns.
  template <class Read>
  auto Reading(const Read& read) const {
    { std::lock_guard turn(turnstile_); }
    std::shared_lock lock(mutex_);
    return read(entries_);
  }

  std::size_t Size() const {
    return Reading([](const std::vector<Entry>& entries) { return entries.size(); });
  }

  // Bytes held: the entries (payloadBytes(payload) for what each payload
  // holds beyond its own size), spare room and the key index.
  template <class PayloadBytes>
  std::size_t MemoryBytes(const PayloadBytes& payloadBytes) const {
    { std::lock_guard turn(turnstile_); }
    std::shared_lock lock(mutex_);
    std::size_t bytes = entries_.capacity() * sizeof(Entry) - entries_.size() * sizeof(Payload);
    for (const Entry& entry : entries_) bytes += payloadBytes(entry.payload);
    // The key index: a node a key (key, place, hash, next) and a bucket pointer.
    bytes += index_.size() * (sizeof(std::uint64_t) * 2 + sizeof(std::size_t) + sizeof(void*)) +
             index_.bucket_count() * sizeof(void*);
    return bytes;
  }

 private:
  // Readers: pass the turnstile, then share mutex_. Writers: hold the
  // turnstile while they wait for and hold mutex_ alone.
  mutable std::mutex turnstile_;
  mutable std::shared_mutex mutex_;
  std::vector<Entry> entries_;                            // in gallery order
  std::unordered_map<std::uint64_t, std::size_t> index_;  // key to place in entries_
};

}  // namespace ridgekit
