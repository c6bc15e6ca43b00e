// Boost.JSON's compiled part, for builds that have only Boost's headers.
#include <boost/json/src.hpp>
