// Hands each index table segment's edit rate and stream identifiers to the cross validator, which
// reports, then passes the segment on unchanged. Handlers are borrowed.
#pragma once

#include "trelkit/mxf/index_coding.h"
#include "trelkit/validation/cross_validator.h"

class TrelkitIndexValidator : public MXFIndexHandler {
public:
    TrelkitIndexValidator(MXFIndexHandler* next, TrelkitCrossValidator* cross);
    ~TrelkitIndexValidator() override;

    void startIndex() override;
    void endIndex() override;
    void handle(const MXFIndexTableSegment& segment) override;
    virtual void setErrorHandler(ErrorHandler* errors);

private:
    MXFIndexHandler* m_Next;
    TrelkitCrossValidator* m_Cross;
    ErrorHandler* m_Errors = nullptr;  // kept for the reader; the cross validator reports
};
