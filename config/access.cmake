# The access grants of local pages: a plain table compiled into hm_config.
target_sources(hm_config PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/access_grants.cpp)
