#include "model/FileError.h"
