// veskhost proxy: a MOV or MP4 file through the host's QuickTime container.
#pragma once

// Prints the file's AAF view and its tracks; with `out`, writes every picture there as 8-bit
// planar 4:2:0, one after the other. 0, 3 when the container does not take the file, 1 on a
// failure.
int PrintProxy(const char* file, const char* out);
