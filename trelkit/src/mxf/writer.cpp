/*
 * Connects the muxer's output to a writer on the caller's stream.
 */
#include "trelkit/mxf/writer.h"

MXFWriter::MXFWriter(std::ostream& out) : m_Writer(out) { m_Muxer.setHandler(&m_Writer); }
