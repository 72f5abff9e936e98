// The host's components that live outside its framework library (the QuickTime container), made
// creatable through every host's factory.
#pragma once

namespace vesk_host {

// Registers them once per process; false only when memory runs out.
bool RegisterHostComponents();

}  // namespace vesk_host
