// The parameters of each opcode: which preparation steps the driver runs for it and which
// operation body it calls.
#pragma once

#include "engine/params/nel_params.h"

#include <memory>

namespace nelcore
{

class NelParamsReportVersion : public NelParams
{
public:
    explicit NelParamsReportVersion(const NelOperationInputT& input);
};

class NelParamsPack : public NelParams
{
public:
    explicit NelParamsPack(const NelOperationInputT& input);
};

class NelParamsOverlapCheck : public NelParams
{
public:
    explicit NelParamsOverlapCheck(const NelOperationInputT& input);
};

class NelParamsMeasureArea : public NelParams
{
public:
    explicit NelParamsMeasureArea(const NelOperationInputT& input);
};

class NelParamsValidateUvs : public NelParams
{
public:
    explicit NelParamsValidateUvs(const NelOperationInputT& input);
};

class NelParamsSelectSimilar : public NelParams
{
public:
    explicit NelParamsSelectSimilar(const NelOperationInputT& input);
};

class NelParamsAlignSimilar : public NelParams
{
public:
    explicit NelParamsAlignSimilar(const NelOperationInputT& input);
};

class NelParamsGetIslandsMetadata : public NelParams
{
public:
    explicit NelParamsGetIslandsMetadata(const NelOperationInputT& input);
};

class NelParamsDisplayUvs : public NelParams
{
public:
    explicit NelParamsDisplayUvs(const NelOperationInputT& input);
};

// The parameters for the record's opcode. Throws std::runtime_error "Invalid opcode provided"
// for an opcode outside 0 to 8.
std::unique_ptr<NelParams> createOperationParams(const NelOperationInputT& input);

} // namespace nelcore
