/*
 * Holds the process's single box-write listener in an atomic pointer, so any writing thread can
 * read it.
 */
#include "store/BoxWrites.h"

#include <atomic>

namespace store {
namespace {
std::atomic<BoxWriteListener*> listener{nullptr};
}

void setBoxWriteListener(BoxWriteListener* l) { listener.store(l); }
BoxWriteListener* boxWriteListener() { return listener.load(); }

}  // namespace store
