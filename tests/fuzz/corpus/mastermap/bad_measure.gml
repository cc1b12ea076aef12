<?xml version="1.0" encoding="UTF-8"?>
<gml:FeatureCollection xmlns:gml="http://www.opengis.net/gml/3.2" xmlns:xlink="http://www.w3.org/1999/xlink">
<ram:RestrictionForVehicles gml:id="osgb600"><net:networkRef><net:LinkReference><net:element xlink:href="#osgb1"/><net:applicableDirection xlink:title="in direction"/></net:LinkReference></net:networkRef><tn:measure>3.5m</tn:measure></ram:RestrictionForVehicles></gml:FeatureCollection>
