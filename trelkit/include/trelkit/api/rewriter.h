// The kit's in-place rewriter over a caller's input-output stream: the file layer's rewriter with
// the kit's metadata coder, its SDTI-CP system coder, the kit's essence splitter for the file's
// own element keys, and the structure filter that takes the fill item key version from the header
// partition while the file is learnt. Nothing is read or written when it is made.
#pragma once

#include <iostream>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"

// "has stream" for an empty pointer.
boost::shared_ptr<TrelkitRewriter> createTrelkitRewriter(boost::shared_ptr<std::iostream> stream);
