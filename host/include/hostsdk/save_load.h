// Results of the host's scene save and load. The chunked writer and reader themselves (ISave,
// ILoad) come with scene persistence.
#pragma once

enum IOResult
{
    IO_OK = 0,
    IO_END = 1,
    IO_ERROR = 2,
};

class ISave;
class ILoad;
