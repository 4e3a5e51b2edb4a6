// An axis-aligned box in UV units. The operations on boxes live beside this record.
#pragma once

namespace nelcore
{

struct BoxT
{
    double m_MinX, m_MinY, m_MaxX, m_MaxY;
};

} // namespace nelcore
