#include "store/write_lock.hpp"

namespace korvel {

std::recursive_mutex& write_lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace korvel
