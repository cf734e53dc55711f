# Fuzz targets: see fuzz/.
