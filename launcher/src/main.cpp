// The launcher: one instance, conditions checked, data unpacked, the installer run, clean-up.
#include <cstdlib>

#include "cocoa/file_manager.h"
#include "falder.h"

int main() {
    // The system folders the installer records live in sit under this root when it is set.
    if (const char* root = std::getenv("VESK_COCOA_SYSTEM_ROOT")) {
        cocoa::SetSystemRoot(root);
    }
    merrow_ulvin::Falder delegate;
    delegate.awakeFromNib();
    delegate.applicationWillFinishLaunching();
    if (!delegate.terminated()) {
        delegate.applicationDidFinishLaunching();
    }
    return 0;
}
