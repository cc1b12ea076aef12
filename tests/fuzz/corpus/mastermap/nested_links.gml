<?xml version="1.0" encoding="UTF-8"?>
<gml:FeatureCollection xmlns:gml="http://www.opengis.net/gml/3.2" xmlns:xlink="http://www.w3.org/1999/xlink">
<highway:RoadLink gml:id="osgb1"><highway:RoadLink gml:id="osgb2"><net:centrelineGeometry><gml:LineString><gml:posList srsDimension="2">1 2</gml:posList></gml:LineString></net:centrelineGeometry><highway:roadName>High Street</highway:roadName><highway:routeHierarchy>Local Road</highway:routeHierarchy><highway:formOfWay>Single Carriageway</highway:formOfWay></highway:RoadLink>
</highway:RoadLink></gml:FeatureCollection>
