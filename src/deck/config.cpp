/*
 * Gives a new deck record a placeholder file name; its other fields start from the initialisers in
 * the class.
 */
#include "deck/config.hpp"

#include <cstring>

CConfig::CConfig() {
  std::memset(m_szFileName, 0, sizeof m_szFileName);
  std::strcpy(m_szFileName, "__unnamed__file__");
}
