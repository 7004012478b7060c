#include "base/FileError.h"
