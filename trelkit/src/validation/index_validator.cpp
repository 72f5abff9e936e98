/*
 * Checks the edit rate and stream IDs of each index table segment through a cross validator, then
 * passes the segment on to the next handler.
 */
#include "trelkit/validation/index_validator.h"

TrelkitIndexValidator::TrelkitIndexValidator(MXFIndexHandler* next, TrelkitCrossValidator* cross)
    : m_Next(next), m_Cross(cross) {}

TrelkitIndexValidator::~TrelkitIndexValidator() = default;

void TrelkitIndexValidator::startIndex() { m_Next->startIndex(); }
void TrelkitIndexValidator::endIndex() { m_Next->endIndex(); }

void TrelkitIndexValidator::handle(const MXFIndexTableSegment& segment) {
    // No result is tested before the segment is forwarded.
    m_Cross->checkIndexEditRate(segment.IndexEditRate);
    m_Cross->checkBodySID(segment.BodySID);
    m_Cross->checkIndexSID(segment.IndexSID);
    m_Next->handle(segment);
}

void TrelkitIndexValidator::setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }
